// The archive test of ostrel-pack: the module's extraction engine over the
// archive in its test command, so that every entry is decoded exactly as
// the module would decode it, and nothing is written.
#include "tools/ostrel_pack_test.h"

#include <cstdio>

#include "app/error_reporter.h"
#include "extract/extraction_run.h"

int TestArchive(const char* archiveName) {
  ResetExitCode();
  uint32_t entries = 0;
  {
    ExtractionSettings settings;
    settings.Command = COMMAND_TEST;
    settings.FileMasks.Add("*", nullptr);
    settings.ArchiveNames.Add(archiveName, nullptr);
    ExtractionRun run;
    run.ExtractArchives(settings);
    entries = run.FileCount;
  }
  const int code = g_ErrorReporter.ExitCode;
  if (code == EXITCODE_SUCCESS) std::printf("%u entries tested, all OK\n", entries);
  return code;
}
