// Entry of the Windows module. Until the start dialog exists it extracts
// the archive it carries into the current folder without showing a window;
// "-s" or "/s" is accepted and changes nothing yet.
#include "platform/win32/win32_api.h"

#include "app/error_reporter.h"
#include "app/front_end.h"
#include "extract/extraction_run.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/module_path.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  InitCodePageInfo();
  InitCrc32Table();
  char moduleName[NAME_SIZE];
  WideChar moduleWide[NAME_SIZE];
  if (!GetModulePath(moduleName, moduleWide)) FrontEndExitProcess(EXITCODE_OPEN);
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
