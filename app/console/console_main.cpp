// Entry of the Linux module: the installer flow of the Windows module in a
// terminal. The start "dialog" is the caption, the text, the destination
// with its default and the question "Install" or "Cancel"; silent modes skip
// the questions (mode 1 also every plain line). "-s" or "/s" runs it
// silently, whatever the script says.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/console/console_ui.h"
#include "app/flow/command_actions.h"
#include "report/error_reporter.h"
#include "app/flow/installer_flow.h"
#include "report/front_end.h"
#include "app/message_table.h"
#include "app/start_flow.h"
#include "platform/charset.h"
#include "platform/module_path.h"
#include "sfx/argument_split.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"

namespace {

// The module's arguments as one text, quoted so that a setup program is
// given back exactly the arguments this module got.
char g_CommandLine[SCRIPT_LINE_SIZE];

void ReadCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!AppendQuotedArgument(g_CommandLine, sizeof g_CommandLine, argv[i])) break;
  StartFromCommandLine(g_CommandLine);
}

// Ctrl-C, a kill and a closed terminal end the run the way a fatal error
// does (TerminateWithCode): the unfinished output and the temporary folder
// are deleted and the exit code is 255. The handler only notes the signal;
// the run acts on it at its next poll, at every file and every read or
// write, and a waiting question or pause returns for it (no SA_RESTART).
// A second signal of the same kind ends the process the system's way.
void CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterruptSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void ShowStartDialog() {
  std::printf("%s\n\n", g_ConsoleUi.Caption);
  if (g_ConsoleUi.StartText != nullptr) {
    PrintTerminalText(g_ConsoleUi.StartText);
    std::printf("\n");
  }
}

// A typed folder as a shell would take it: "~" or "~/..." is in the home
// folder. A folder too long with the home folder in front is kept as typed.
void ExpandHome(const char* typed, char* folder) {
  const char* home = std::getenv("HOME");
  const bool tilde = typed[0] == '~' && (typed[1] == 0 || typed[1] == '/');
  if (!tilde || home == nullptr || home[0] == 0 ||
      std::snprintf(folder, NAME_SIZE, "%s%s", home, typed + 1) >= static_cast<int>(NAME_SIZE))
    std::snprintf(folder, NAME_SIZE, "%s", typed);
}

// The destination field: a new folder, or an empty line for the one shown.
// Temporary mode and silent mode 2 lock it, as the dialog disables it.
bool AskDestination() {
  char shown[NAME_SIZE];
  ShowableName(g_ConsoleUi.Destination, shown, sizeof shown);
  const char* label = ConsoleDialogText("STARTDLG", "&Destination folder");
  const bool locked = g_ScriptSettings.TempModeActive || g_ScriptSettings.SilentMode == 2;
  if (g_ScriptSettings.SilentMode != 0 || locked) {
    if (g_ScriptSettings.SilentMode != 1) std::printf("%s: %s\n", label, shown);
    return true;
  }
  char prompt[NAME_SIZE + 32];
  std::snprintf(prompt, sizeof prompt, "%s [%s]: ", label, shown);
  char answer[NAME_SIZE];
  if (!AskLine(prompt, answer, sizeof answer, true)) return false;
  if (answer[0] != 0) ExpandHome(answer, g_ConsoleUi.Destination);
  return true;
}

bool AskInstall() {
  if (g_ScriptSettings.SilentMode != 0) return true;
  static const char* const CHOICES[] = {"Install", "Cancel"};
  const char* const shown[] = {ConsoleDialogText("STARTDLG", CHOICES[0]), ConsoleDialogText("STARTDLG", CHOICES[1])};
  return AskChoice("", shown, 2, CHOICES) == 0;
}

// The start dialog's life in the terminal. A run that ends with errors
// leaves the Windows dialog open for "Close"; here the summary has been
// printed and the program goes on as after "Close".
void RunStartDialog() {
  UiWindow dialog = ConsoleStartWindow();
  if (!GetCurrentFolder(g_ConsoleUi.Destination)) g_ConsoleUi.Destination[0] = 0;
  if (!PrepareStartDialog(dialog)) return;
  if (g_ScriptSettings.SilentMode != 1) ShowStartDialog();
  const bool install = AskDestination() && AskInstall() && g_ErrorReporter.CancelState == CANCEL_RUNNING;
  if (!install) {
    PressCancel(dialog);
    return;
  }
  g_ConsoleUi.Silent = g_ScriptSettings.SilentMode == 1;
  g_ErrorReporter.PlainLinesDropped = g_ConsoleUi.Silent;
  PressInstall(dialog, g_ConsoleUi.Destination);
}

}  // namespace

int main(int argc, char** argv) {
  InitCodePageInfo();
  if (GetModulePath(g_ModulePath.Name, g_ModulePath.Wide)) {
    char shown[NAME_SIZE];
    ShowableName(g_ModulePath.Name, shown, sizeof shown);
    setenv("sfxname", shown, 1);
  }
  LoadMessageTable(g_MessageTable, g_ModulePath.Name, g_ModulePath.Wide);
  TranslateConsoleCaptions();
  ReadCommandLine(argc, argv);
  g_ConsoleUi.Silent = g_ScriptSettings.SilentMode == 1;
  g_ErrorReporter.PlainLinesDropped = g_ConsoleUi.Silent;
  CatchInterrupt();

  if (g_Switches.Action != ACTION_INSTALL) FrontEndExitProcess(RunInspection());
  RunStartDialog();
  RunExitPhase();
  std::free(g_ConsoleUi.StartText);
  g_ConsoleUi.StartText = nullptr;
  FrontEndExitProcess(EndProgram());
}
