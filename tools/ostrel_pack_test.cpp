// The archive test of ostrel-pack: the module's extraction engine over the
// archive in its test command, so that every entry is decoded exactly as
// the module would decode it, and nothing is written.
#include "tools/ostrel_pack_test.h"

#include <cstdio>

#include "report/error_reporter.h"
#include "crypt/secure_zero.h"
#include "extract/archive_preflight.h"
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
    // The header password, when one was asked for, was kept here.
    SecureZero(settings.Password, sizeof settings.Password);
  }
  // The integrity record, when there is one, must match every byte before
  // it: the module refuses to install otherwise.
  ArchivePreflight preflight;
  if (InspectArchive(archiveName, nullptr, preflight) && !preflight.Intact) {
    LogErrorLine(LoadMessage(MSG_INSTALLER_DAMAGED), archiveName);
    SetExitCode(EXITCODE_CRC);
  }
  // A password question nobody answered (no --password-file) ends the
  // test as the module's program ends a cancelled run.
  if (g_ErrorReporter.ExitCode == EXITCODE_SUCCESS && g_ErrorReporter.CancelState != CANCEL_RUNNING)
    SetExitCode(EXITCODE_USER_BREAK);
  const int code = g_ErrorReporter.ExitCode;
  if (code == EXITCODE_SUCCESS) std::printf("%u entries tested, all OK\n", entries);
  return code;
}
