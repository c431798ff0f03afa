// Setup programs and temporary mode.
//
// A setup program is named by a script value that may carry its own
// parameters; the module's own arguments are appended so that an installer
// started with, say, "/x /y" hands them on. In temporary mode the module
// waits for Setup and then deletes the folder it ran from, so the waiting
// and the pauses after documents (whose handler may still be opening them)
// matter for what is left behind.
#include "sfx/setup_program.h"

#include <cstring>

#include "report/error_reporter.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"

namespace {

// Longer command lines are not run at all.
constexpr size_t COMMAND_LINE_LIMIT = 1014;
constexpr size_t QUESTION_LIMIT = 2048;
// More candidates than any machine keeps: the search always ends.
constexpr int TEMP_FOLDER_ATTEMPTS = 100000;

constexpr uint32_t PAUSE_PRESETUP_MS = 200;
constexpr uint32_t PAUSE_SETUP_MS = 1000;
constexpr uint32_t PAUSE_SETUP_TEMP_MODE_MS = 7000;
// How long the temporary folder's deletion is tried again: 2 s in all.
constexpr int TEMP_DELETE_ATTEMPTS = 20;
constexpr uint32_t TEMP_DELETE_PAUSE_MS = 100;

const char TEMP_FOLDER_PREFIX[] = "KivSFX";

void CopyBounded(char* destination, size_t capacity, const char* from, size_t length) {
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(destination, from, length);
  destination[length] = 0;
}

}  // namespace

void SplitProgramCommand(const char* commandLine, char* name, size_t capacity, const char** parameters,
                         bool slashSplits) {
  size_t length = 0;
  const auto put = [&](char c) {
    if (length + 1 < capacity) name[length++] = c;
  };
  const char* p = commandLine;
  *parameters = nullptr;
  if (*p == '"') {
    for (p++; *p != 0 && *p != '"'; p++) put(*p);
    if (*p == '"') p++;
    *parameters = p;
  } else {
    while (*p != 0) {
      if (*p == ' ') {
        *parameters = p + 1;
        break;
      }
      if (*p == '/' && slashSplits && p > commandLine) {
        *parameters = p;
        break;
      }
      if (*p == '"') {
        // The quoted part belongs to the name, and its closing quote ends it.
        for (p++; *p != 0 && *p != '"'; p++) put(*p);
        if (*p == '"') p++;
        *parameters = p;
        break;
      }
      put(*p);
      p++;
    }
    if (*parameters == nullptr) *parameters = p;
  }
  name[length] = 0;
}

void RunProgram(char* commandLine, bool preExtraction) {
  size_t length = std::strlen(commandLine);
  if (length >= COMMAND_LINE_LIMIT) return;
  const char* tail = g_CommandLineTail != nullptr ? g_CommandLineTail : "";
  if (tail[0] != 0) {
    const size_t tailLength = std::strlen(tail);
    const bool blank = tail[0] != ' ';
    // A program is never started with a part of the module's arguments.
    if (length + (blank ? 1 : 0) + tailLength >= SCRIPT_LINE_SIZE) return;
    if (blank) commandLine[length++] = ' ';
    std::memcpy(commandLine + length, tail, tailLength + 1);
  }

  char program[SCRIPT_LINE_SIZE];
  const char* parameters = nullptr;
  SplitProgramCommand(commandLine, program, sizeof program, &parameters, SlashStartsParameters());
  if (program[0] == 0) return;
  const bool installVerb = HasExtension(program, "inf");

  // A file in the destination is started by its full path; anything else
  // is left to the system to find (a Setup program on its search path).
  char launched[SCRIPT_LINE_SIZE];
  std::strcpy(launched, program);
  const size_t programLength = std::strlen(program);
  if (programLength < NAME_SIZE && FileExists(program, nullptr)) {
    GetFullPath(program, launched);
  } else if (preExtraction) {
    char withExe[NAME_SIZE + 4];
    if (programLength >= NAME_SIZE) return;
    std::memcpy(withExe, program, programLength);
    std::memcpy(withExe + programLength, ".exe", 5);
    if (!FileExists(withExe, nullptr)) return;
  }

  ProgramLaunch launch;
  // The second try lets the system tell the user why the program did not
  // start; a silent run has nobody to tell, and only names it.
  if (!LaunchProgram(launched, parameters, installVerb, false, launch) &&
      (g_ErrorReporter.Unattended || !LaunchProgram(program, parameters, installVerb, true, launch))) {
    LogNoticeLine(LoadMessage(MSG_PROGRAM_NOT_STARTED), program);
    return;
  }
  if ((g_ScriptSettings.TempModeActive || preExtraction) && launch.Process != 0) {
    const bool hidden = FrontEndHideStartDialog();
    WaitForProgram(launch);
    if (hidden) FrontEndShowStartDialog();
  }
  CloseProgram(launch);
  if (launch.IsProgram) return;
  PauseMilliseconds(preExtraction                     ? PAUSE_PRESETUP_MS
                    : g_ScriptSettings.TempModeActive ? PAUSE_SETUP_TEMP_MODE_MS
                                                      : PAUSE_SETUP_MS);
}

void UnclaimTempFolder(const char* folder) { g_SysCalls.RemoveDir(folder, nullptr); }

void MakeTempFolderName(char* folder) {
  char temp[NAME_SIZE];
  GetTempFolder(temp);
  for (int n = 0; n < TEMP_FOLDER_ATTEMPTS; n++) {
    FormatTextArgs(folder, NAME_SIZE, "%s%s%d", temp, TEMP_FOLDER_PREFIX, n);
    if (g_SysCalls.MakePrivateDir(folder, nullptr) || LastSystemError() != SYSERR_ALREADY_EXISTS) return;
  }
}

void StartTempMode(UiWindow dialog, const char* value, const char* firstArgument, const char* secondArgument) {
  MakeTempFolderName(g_ScriptSettings.TempFolder);
  if (dialog != nullptr) FrontEndSetDestination(dialog, g_ScriptSettings.TempFolder);
  if (value[0] == 0 || g_ScriptSettings.SilentFromCommandLine) return;

  char question[SCRIPT_LINE_SIZE];
  char title[SCRIPT_LINE_SIZE];
  const char* at = FindChar(value, '@');
  if (FindChar(value, ',') == nullptr && at != nullptr && at[1] != 0) {
    CopyBounded(question, sizeof question, value, static_cast<size_t>(at - value));
    CopyBounded(title, sizeof title, at + 1, std::strlen(at + 1));
  } else {
    CopyBounded(question, sizeof question, firstArgument, std::strlen(firstArgument));
    CopyBounded(title, sizeof title, secondArgument, std::strlen(secondArgument));
  }
  UnescapeScriptText(question);
  if (std::strlen(question) > QUESTION_LIMIT) question[QUESTION_LIMIT] = 0;

  if (!FrontEndAskYesNo(dialog, question, title)) {
    g_ScriptSettings.TempModeDeclined = true;
    g_ErrorReporter.CancelState = CANCEL_REQUESTED;
    if (dialog != nullptr) FrontEndEndDialog(dialog, 0);
  }
}

void DeleteTempFolder() {
  char current[NAME_SIZE];
  if (GetCurrentFolder(current) && !g_ScriptSettings.TempModeDeclined) {
    // Only a folder of temporary mode's own naming is ever deleted: a run
    // that never entered it stands elsewhere and deletes nothing.
    const char* last = NamePartOf(current);
    if (CompareNoCaseN(last, TEMP_FOLDER_PREFIX, sizeof TEMP_FOLDER_PREFIX - 1) == 0 && SetCurrentFolder("..")) {
      // A setup program that has just ended may still hold the folder for
      // a moment (a sharing violation on Windows); it lets go soon.
      for (int attempt = 0; !DeleteFolderTree(current) && EntryPresent(current) && attempt < TEMP_DELETE_ATTEMPTS;
           attempt++)
        PauseMilliseconds(TEMP_DELETE_PAUSE_MS);
    }
  }
  if (g_ScriptSettings.TempFolder[0] != 0) UnclaimTempFolder(g_ScriptSettings.TempFolder);
}
