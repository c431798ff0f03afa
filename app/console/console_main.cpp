// Entry of the Linux module: extracts the archive it carries into the
// current folder. "-s" (or "/s") runs it silently: no progress lines, only
// errors.
#include <cstring>

#include "app/console/console_ui.h"
#include "app/error_reporter.h"
#include "app/front_end.h"
#include "extract/extraction_run.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/module_path.h"

int main(int argc, char** argv) {
  InitCodePageInfo();
  InitCrc32Table();
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "-s") == 0 || std::strcmp(argv[i], "/s") == 0) g_ConsoleUi.Silent = true;

  char moduleName[NAME_SIZE];
  WideChar moduleWide[NAME_SIZE];
  if (!GetModulePath(moduleName, moduleWide)) {
    ReportError(LoadMessage(MSG_CANNOT_OPEN), argv[0]);
    FrontEndExitProcess(EXITCODE_OPEN);
  }
  ResetExitCode();
  {
    ExtractionSettings settings;
    settings.FileMasks.Add("*", nullptr);
    settings.ArchiveNames.Add(moduleName, moduleWide);
    ExtractionRun run;
    run.ExtractArchives(settings);
  }
  FrontEndExitProcess(g_ErrorReporter.ExitCode);
}
