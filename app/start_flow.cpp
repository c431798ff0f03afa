// The start dialog's window-free rules (see start_flow.h).
#include "app/start_flow.h"

#include <cstring>

#include "app/command_line.h"
#include "report/error_reporter.h"
#include "platform/charset.h"
#include "sfx/script_settings.h"
#include "extract/extraction_run.h"
#include "sfx/sfx_system.h"

namespace {

const char EMPTY_TAIL[] = "";

bool IsBlank(char c) { return c == ' '; }

}  // namespace

const char* CommandLineTailOf(const char* commandLine) {
  if (commandLine == nullptr) return EMPTY_TAIL;
  const char* p = commandLine;
  if (*p == '"') {
    // A quoted program name may hold blanks and "/"; without its closing
    // quote there is no telling where the arguments would start.
    p = FindChar(p + 1, '"');
    if (p == nullptr) return EMPTY_TAIL;
  }
  while (*p != 0 && *p != ' ' && *p != '/') p = StepChar(p);
  if (*p == 0) return EMPTY_TAIL;
  const char* rest = p;
  while (*rest == ' ') rest++;
  return *rest == 0 ? EMPTY_TAIL : p;
}

bool HasSilentSwitch(const char* tail) {
  if (tail == nullptr) return false;
  bool quoted = false;
  for (const char* p = tail; *p != 0; p = StepChar(p)) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    // "-s" must be a word of its own; "/s" may follow a word directly, as
    // in "setup.exe/s".
    const bool dash = *p == '-' && (p == tail || IsBlank(p[-1]));
    if (!dash && *p != '/') continue;
    if ((p[1] == 's' || p[1] == 'S') && (p[2] == 0 || IsBlank(p[2]))) return true;
  }
  return false;
}

bool AnswersNobody() { return !g_Switches.OverwriteGiven || g_Switches.Overwrite != OVERWRITE_ASK; }

bool ReadSwitches(const char* tail) {
  // Even the refusal of a bad line must not wait for anyone in a silent run.
  const bool silent = HasSilentSwitch(tail);
  g_ErrorReporter.Unattended = silent;
  if (!ParseSwitches(tail, SlashStartsParameters(), g_Switches)) return false;
  g_ErrorReporter.Unattended = silent && AnswersNobody();
  if (silent) {
    g_ScriptSettings.SilentMode = 1;
    g_ScriptSettings.SilentFromCommandLine = true;
  }
  g_ScriptSettings.SkipSpaceCheck = g_Switches.SkipSpaceCheck;
  g_CommandLineTail = g_Switches.PassedOn;
  return true;
}

void BuildDefaultStartText(char* text, size_t size, int firstId, int lastId) {
  if (size == 0) return;
  size_t length = 0;
  text[0] = 0;
  for (int id = firstId; id <= lastId; id++) {
    const char* piece = LoadMessage(id);
    const size_t pieceLength = std::strlen(piece);
    if (length + 1 + pieceLength >= size) break;
    text[length++] = ' ';
    std::memcpy(text + length, piece, pieceLength + 1);
    length += pieceLength;
  }
}

int SummaryMessageId(int exitCode) {
  switch (exitCode) {
    case EXITCODE_CREATE:
      return MSG_FILES_NOT_CREATED;
    case EXITCODE_CRC:
      return MSG_FILES_CORRUPT;
    default:
      return MSG_ERRORS_SUMMARY;
  }
}

InstallCommandResult OnInstallCommand() {
  if (g_ErrorReporter.ExtractionRunning) return INSTALL_IGNORE;
  if (!g_ErrorReporter.ExtractionFinished) return INSTALL_START_RUN;
  // "Close" after a fatal error releases TerminateWithCode's wait; after a
  // run with errors it leaves CancelState alone, so the recorded code stands.
  if (g_ErrorReporter.TerminateRequested) g_ErrorReporter.CancelState = CANCEL_DIALOG_DONE;
  return INSTALL_CLOSE_DIALOG;
}

bool OnCancelCommand() {
  if (g_ErrorReporter.ExtractionRunning) g_ErrorReporter.CancelState = CANCEL_REQUESTED;
  // A run that has shown errors keeps its dialog, so they can be read once
  // it has stopped.
  if (g_ErrorReporter.ExtractionRunning && g_ErrorReporter.ErrorLineCount > 0) return false;
  g_ErrorReporter.CancelState = CANCEL_DIALOG_DONE;
  return true;
}

void BeginExtractionRun() { g_ErrorReporter.ExtractionRunning = true; }

bool FinishExtractionRun() {
  g_ErrorReporter.ExtractionRunning = false;
  if (g_ErrorReporter.ErrorLineCount == 0) return false;
  g_ErrorReporter.ExtractionFinished = true;
  return true;
}

bool ShouldRunExitPhase() {
  return g_ErrorReporter.CancelState == CANCEL_RUNNING && g_ErrorReporter.ErrorLineCount == 0;
}

int FinishProgramExitCode() {
  if (g_ErrorReporter.ExitCode == EXITCODE_SUCCESS && g_ErrorReporter.CancelState != CANCEL_RUNNING)
    SetExitCode(EXITCODE_USER_BREAK);
  g_ErrorReporter.CancelState = CANCEL_DIALOG_DONE;
  return g_ErrorReporter.ExitCode;
}
