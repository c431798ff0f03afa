// The engine's commands of ostrel-pack; see ostrel_pack_engine.h.
#include "tools/ostrel_pack_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "crypt/secure_zero.h"
#include "extract/archive_preflight.h"
#include "extract/extraction_run.h"
#include "tools/ostrel_pack_password.h"

namespace {

constexpr int NOT_READY = -1;

// Whether the archive can be handed to the engine: it is one, and when it
// is encrypted a password is at hand. NOT_READY when it can, else the exit
// code, with the line that says why.
int CheckReadable(const char* archiveName) {
  ArchiveFile archive;
  if (!archive.OpenOrReport(archiveName, nullptr)) return EXITCODE_OPEN;
  if (!archive.Identify(false)) {
    std::fprintf(stderr, "ostrel-pack: %s is not an archive: no Kiv archive was found in it\n", archiveName);
    return EXITCODE_FATAL;
  }
  if (g_PackPassword[0] != 0) return NOT_READY;
  bool encrypted = (archive.ArchiveHeader.BlockFlags & ARCHIVE_ENCRYPTED_HEADERS) != 0;
  while (!encrypted && archive.ReadBlock() > 0 && archive.LastBlockType != BLOCK_END) {
    if (archive.LastBlockType == BLOCK_FILE && (archive.CurrentFile.BlockFlags & ENTRY_ENCRYPTED) != 0)
      encrypted = true;
    if (!archive.IsOpen()) break;
    archive.SkipToNextBlock();
  }
  if (!encrypted) return NOT_READY;
  std::fprintf(stderr, "ostrel-pack: %s is encrypted: a password is needed; give it with --password-file FILE\n",
               archiveName);
  return EXITCODE_USER_BREAK;
}

// Runs the engine's command over the archive in the current folder; the
// number of entries it handled.
uint32_t RunEngine(const char* archiveName, char command, int overwrite) {
  ExtractionSettings settings;
  settings.Command = command;
  settings.OverwriteMode = overwrite;
  settings.FileMasks.Add("*", nullptr);
  settings.ArchiveNames.Add(archiveName, nullptr);
  ExtractionRun run;
  run.ExtractArchives(settings);
  // The header password, when one was asked for, was kept here.
  SecureZero(settings.Password, sizeof settings.Password);
  return run.FileCount;
}

// The integrity record, when there is one, must match every byte before
// it: the module refuses to install otherwise.
bool Intact(const char* archiveName) {
  ArchivePreflight preflight;
  if (!InspectArchive(archiveName, nullptr, preflight) || !preflight.Damaged) return true;
  ReportDamagedArchive(preflight, archiveName);
  return false;
}

// A password question nobody answered ends the run as the module's
// program ends a cancelled one.
int RunExitCode() {
  if (g_ErrorReporter.ExitCode == EXITCODE_SUCCESS && g_ErrorReporter.CancelState != CANCEL_RUNNING)
    SetExitCode(EXITCODE_USER_BREAK);
  return g_ErrorReporter.ExitCode;
}

}  // namespace

int TestArchive(const char* archiveName) {
  ResetExitCode();
  const int refused = CheckReadable(archiveName);
  if (refused != NOT_READY) return refused;
  const uint32_t entries = RunEngine(archiveName, COMMAND_TEST, OVERWRITE_ASK);
  Intact(archiveName);
  const int code = RunExitCode();
  if (code == EXITCODE_SUCCESS) std::printf("%u entries tested, all OK\n", entries);
  return code;
}

int ExtractArchive(const char* archiveName, const std::string& folder, int overwrite) {
  ResetExitCode();
  const int refused = CheckReadable(archiveName);
  if (refused != NOT_READY) return refused;
  // Damage is found before the first byte is written, as the module does.
  if (!Intact(archiveName)) return RunExitCode();
  std::error_code error;
  const std::string archive = std::filesystem::absolute(archiveName, error).string();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (chdir(folder.c_str()) != 0) {
      std::fprintf(stderr, "ostrel-pack: cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
      return EXITCODE_CREATE;
    }
  }
  CancelOnInterrupt();
  const uint32_t entries = RunEngine(archive.c_str(), COMMAND_EXTRACT, overwrite);
  const int code = RunExitCode();
  if (code == EXITCODE_SUCCESS)
    std::printf("%u entries extracted into %s\n", entries, folder.empty() ? "." : folder.c_str());
  return code;
}
