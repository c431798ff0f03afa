// What the module's own switches do before, or instead of, the installer's
// flow: a bad command line is refused before anything happens, --help
// shows the switches and exit codes, the log and the password file are
// opened first, and --list, --test and --extract inspect the archive
// without the script.
#include "app/flow/command_actions.h"

#include <cstring>

#include "app/command_line.h"
#include "app/flow/flow_front_end.h"
#include "app/flow/installer_flow.h"
#include "app/password_file.h"
#include "app/run_log.h"
#include "app/start_flow.h"
#include "archive/archive_file.h"
#include "extract/archive_preflight.h"
#include "extract/extraction_run.h"
#include "platform/charset.h"
#include "platform/format_text.h"
#include "platform/path_utils.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "sfx/destination.h"
#include "sfx/sfx_system.h"

namespace {

// The switches with their "/" forms where the system reads them, then the
// exit codes. Not a message of the table: it outgrows a message's 255
// characters.
struct HelpLine {
  const char* Dash;
  const char* Slash;
  const char* Meaning;
};

constexpr HelpLine HELP_LINES[] = {
    {"-s", "/s", "silent: no window and no question"},
    {"-d DIR", "/D=DIR", "install into DIR (made when missing)"},
    {"--log FILE", "/LOG=FILE", "log messages, answers and the exit code (UTF-8)"},
    {"--password-file FILE", "/PASSWORDFILE=FILE", "the password: the first line of FILE"},
    {"--overwrite=all|none|ask", "/OVERWRITE=...", "the answer to every replace question"},
    {"--list", "/LIST", "list the files; nothing is written"},
    {"--test", "/TEST", "check every file; nothing is written"},
    {"--extract DIR", "/EXTRACT=DIR", "only the files, into DIR: no script, no setup"},
    {"--no-space-check", "", "no free-space check before installing"},
    {"--help", "/?", "this text"},
    {"--", "", "what follows goes to the setup program"},
};

// The exit codes, as README.md lists them.
constexpr const char* EXIT_CODE_LINES[] = {
    "  0    success",
    "  1    warning (a file was kept, ...)",
    "  2    fatal error (the archive cannot be read)",
    "  3    a file is damaged, or the password is wrong",
    "  5    write error (the disk is full?)",
    "  6    the installer cannot be opened",
    "  7    bad command line",
    "  8    not enough memory",
    "  9    a file or folder cannot be created",
    "  255  cancelled, or a silent run without its password",
};

constexpr size_t HELP_SIZE = 4096;

void AppendText(char* text, size_t size, const char* piece) {
  const size_t used = std::strlen(text);
  FormatTextArgs(text + used, size - used, "%s", piece);
}

void BuildHelpText(char* text, size_t size) {
  const bool slash = SlashStartsParameters();
  FormatTextArgs(text, size, "Usage: %s [switches] [-- setup arguments]\n\nSwitches:\n",
                 NamePartOf(g_ModulePath.Name));
  for (const HelpLine& line : HELP_LINES) {
    char names[96];
    if (slash && line.Slash[0] != 0)
      FormatTextArgs(names, sizeof names, "%s, %s", line.Dash, line.Slash);
    else
      FormatTextArgs(names, sizeof names, "%s", line.Dash);
    char entry[256];
    FormatTextArgs(entry, sizeof entry, "  %s\n      %s\n", names, line.Meaning);
    AppendText(text, size, entry);
  }
  AppendText(text, size, "\nOther words go to the setup program,\nwith -s but without these switches.\n\nExit codes:\n");
  for (const char* line : EXIT_CODE_LINES) {
    AppendText(text, size, line);
    AppendText(text, size, "\n");
  }
}

// A whole text: printed, or where nothing can be printed, shown in a box
// (unless nobody watches).
void ShowWholeText(const char* text, bool error) {
  if (!FrontEndPrint(text, error) && !g_ErrorReporter.Unattended) FrontEndShowTextBox(text, error);
}

// The refusal of a command line that cannot be carried out, and its code.
[[noreturn]] void RefuseCommandLine(const char* problem) {
  char text[MAX_LINE + 256];
  FormatTextArgs(text, sizeof text, "%s\n%s\n", problem, LoadMessage(MSG_SEE_HELP));
  WriteRunLog(problem, true);
  ShowWholeText(text, true);
  FrontEndExitProcess(EXITCODE_COMMAND_LINE);
}

// An entry's name as the run shows it: the UTF-16 name where there is one,
// else the OEM name converted.
void EntryDisplayName(const FileHeader& header, char* name) {
  if (header.EntryNameWide[0] == 0 || !WideToAnsi(header.EntryNameWide, name, NAME_SIZE))
    OemToAnsi(header.EntryName, name, NAME_SIZE);
}

const char* MethodName(const FileHeader& header) {
  static const char* const NAMES[] = {"store", "fastest", "fast", "normal", "good", "best"};
  const int index = header.MethodCode - METHOD_STORE;
  return index >= 0 && index < 6 ? NAMES[index] : "unknown";
}

void PrintEntry(const FileHeader& header) {
  char name[NAME_SIZE];
  EntryDisplayName(header, name);
  char size[24] = "";
  if (!header.IsDirectory()) FormatDecimal(static_cast<uint64_t>(header.UnpackedSize), size, sizeof size);
  const TimeRecord& t = header.ModifiedTime;
  const bool encrypted = (header.BlockFlags & ENTRY_ENCRYPTED) != 0;
  char line[MAX_LINE + 1];
  FormatTextArgs(line, sizeof line, "%14s  %04d-%02d-%02d %02d:%02d  %-7s%s %s%s\n", size, t.Year, t.Month, t.Day,
                 t.Hour, t.Minute, MethodName(header), encrypted ? "*" : " ", name,
                 header.IsDirectory() ? "\\" : "");
  FrontEndPrint(line, false);
}

// A cancelled inspection that recorded nothing ends as a cancelled run.
int InspectionExitCode() {
  if (g_ErrorReporter.ExitCode == EXITCODE_SUCCESS && g_ErrorReporter.CancelState != CANCEL_RUNNING)
    SetExitCode(EXITCODE_USER_BREAK);
  return g_ErrorReporter.ExitCode;
}

int ListArchive() {
  ArchiveFile archive;
  if (!archive.OpenOrReport(g_ModulePath.Name, g_ModulePath.Wide)) return EXITCODE_OPEN;
  if (!archive.Identify(false)) {
    ReportError(LoadMessage(MSG_UNKNOWN_FORMAT));
    SetExitCode(EXITCODE_FATAL);
    return g_ErrorReporter.ExitCode;
  }
  FrontEndPrint("          Size  Modified          Method   Name\n", false);
  uint64_t files = 0;
  uint64_t bytes = 0;
  while (archive.ReadBlock() > 0 && archive.LastBlockType != BLOCK_END) {
    if (archive.LastBlockType == BLOCK_FILE) {
      PrintEntry(archive.CurrentFile);
      if (!archive.CurrentFile.IsDirectory()) {
        files++;
        bytes += static_cast<uint64_t>(archive.CurrentFile.UnpackedSize);
      }
    }
    if (!archive.IsOpen()) break;
    archive.SkipToNextBlock();
  }
  char count[24];
  char total[24];
  FormatDecimal(files, count, sizeof count);
  FormatDecimal(bytes, total, sizeof total);
  char line[128];
  FormatTextArgs(line, sizeof line, "%s files, %s bytes (* encrypted)\n", count, total);
  FrontEndPrint(line, false);
  return InspectionExitCode();
}

// The integrity record, when there is one, must match: a damaged
// installer is refused before anything is tested or written.
bool ArchiveIntact() {
  ArchivePreflight preflight;
  if (!InspectArchive(g_ModulePath.Name, g_ModulePath.Wide, preflight) || !preflight.Damaged) return true;
  ReportDamagedArchive(preflight, g_ModulePath.Name);
  return false;
}

int TestArchive() {
  if (!ArchiveIntact()) return g_ErrorReporter.ExitCode;
  ResetExitCode();
  ExtractionSettings settings;
  settings.Command = COMMAND_TEST;
  settings.FileMasks.Add("*", nullptr);
  settings.ArchiveNames.Add(g_ModulePath.Name, g_ModulePath.Wide);
  ExtractionRun run;
  run.ExtractArchives(settings);
  if (InspectionExitCode() == EXITCODE_SUCCESS) {
    char count[24];
    FormatDecimal(run.FileCount, count, sizeof count);
    LogInfoLine(LoadMessage(MSG_FILES_TESTED), count);
  }
  return InspectionExitCode();
}

int ExtractFilesOnly() {
  if (!ArchiveIntact()) return g_ErrorReporter.ExitCode;
  if (!EnterDestination(g_Switches.Folder)) return g_ErrorReporter.ExitCode;
  const uint32_t files = RunExtraction();
  if (InspectionExitCode() == EXITCODE_SUCCESS) ReportFilesDone(files);
  return InspectionExitCode();
}

}  // namespace

void StartFromCommandLine(const char* tail) {
  if (!ReadSwitches(tail)) RefuseCommandLine(g_Switches.Problem);
  if (g_Switches.Action == ACTION_HELP) {
    char text[HELP_SIZE];
    BuildHelpText(text, sizeof text);
    ShowWholeText(text, false);
    FrontEndExitProcess(EXITCODE_SUCCESS);
  }
  char problem[MAX_LINE + 1];
  if (g_Switches.LogFile[0] != 0 && !OpenRunLog(g_Switches.LogFile)) {
    FormatTextArgs(problem, sizeof problem, LoadMessage(MSG_LOG_NOT_OPENED), g_Switches.LogFile);
    RefuseCommandLine(problem);
  }
  if (g_Switches.PasswordFile[0] != 0 && !LoadPasswordFile(g_Switches.PasswordFile)) {
    FormatTextArgs(problem, sizeof problem, LoadMessage(MSG_PASSWORD_FILE_UNREADABLE), g_Switches.PasswordFile);
    RefuseCommandLine(problem);
  }
}

int RunInspection() {
  switch (g_Switches.Action) {
    case ACTION_LIST:
      return ListArchive();
    case ACTION_TEST:
      return TestArchive();
    case ACTION_EXTRACT:
      return ExtractFilesOnly();
    default:
      return EXITCODE_SUCCESS;
  }
}
