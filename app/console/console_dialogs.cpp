// The console's stand-ins for the dialogs: the script's seam
// (sfx/sfx_front_end.h) and the installer flow's (app/flow/flow_front_end.h).
// Captions, the destination and the start text are kept until the console
// shows its start "dialog"; the licence and TempMode questions are asked at
// once, as their dialogs would open at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/console/console_ui.h"
#include "report/error_reporter.h"
#include "app/flow/flow_front_end.h"
#include "app/run_log.h"
#include "app/start_flow.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_script.h"

namespace {

// Distinct addresses, so that a caption knows which "dialog" it is for.
char g_StartWindowTag;
char g_LicenseWindowTag;

void CopyText(char* destination, const char* text) {
  std::strncpy(destination, text, NAME_SIZE - 1);
  destination[NAME_SIZE - 1] = 0;
}

void PrintError(const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text);
}

bool IsTranslated(int id) {
  char english[256];
  LoadMessageText(id, english, sizeof english);
  return std::strcmp(english, LoadMessage(id)) != 0;
}

// The console's own wording of a text (consoleId) where the Windows one
// (windowsId) speaks of windows and buttons; a translation of the Windows
// text wins over the console's English.
int ConsoleWording(int windowsId, int consoleId) {
  return IsTranslated(windowsId) && !IsTranslated(consoleId) ? windowsId : consoleId;
}

}  // namespace

UiWindow ConsoleStartWindow() { return &g_StartWindowTag; }
UiWindow ConsoleLicenseWindow() { return &g_LicenseWindowTag; }

// ---- The script's seam ----

// Kept as the terminal shows it: the script's caption may hold anything.
void FrontEndSetCaption(UiWindow window, const char* text) {
  char* caption = window == ConsoleLicenseWindow() ? g_ConsoleUi.LicenseCaption : g_ConsoleUi.Caption;
  CopyText(caption, text);
  ShowableName(caption, caption, NAME_SIZE);
}

void FrontEndSetDestination(UiWindow dialog, const char* folder) {
  (void)dialog;
  CopyText(g_ConsoleUi.Destination, folder);
}

// The drop-down list has no place on a terminal: the field's text is what
// is offered.
void FrontEndAddDestinationChoice(UiWindow dialog, const char* folder) {
  (void)dialog;
  (void)folder;
}

// The box's caption becomes the question's first line; both go where the
// answer comes from.
bool FrontEndAskYesNo(UiWindow owner, const char* question, const char* title) {
  (void)owner;
  char text[2 * SCRIPT_LINE_SIZE];
  std::snprintf(text, sizeof text, "%s%s%s", title, title[0] != 0 ? "\n" : "", question);
  static const char* const CHOICES[] = {"Yes", "No"};
  const char* const shown[] = {ConsoleDialogText("REPLACEFILEDLG", "&Yes", CHOICES[0]),
                               ConsoleDialogText("REPLACEFILEDLG", "&No", CHOICES[1])};
  const bool yes = AskChoice(text, shown, 2, CHOICES) == 0;
  LogRunAnswer("TempMode", yes ? "yes" : "no", "user");
  return yes;
}

void FrontEndEndDialog(UiWindow dialog, int result) {
  (void)result;
  if (dialog == ConsoleStartWindow()) g_ConsoleUi.DialogEnded = true;
}

void FrontEndShowErrorBox(const char* text, const char* caption) {
  (void)caption;
  WriteRunLog(text, true);
  PrintError(text);
}

bool FrontEndHideStartDialog() { return false; }
void FrontEndShowStartDialog() {}

// ---- The installer flow's seam ----

// The default text speaks of buttons; the console's own speaks of answers.
void FrontEndShowStartText(UiWindow dialog, const char* text) {
  (void)dialog;
  char defaultText[1024];
  BuildDefaultStartText(defaultText, sizeof defaultText);
  char consoleText[1024];
  if (std::strcmp(text, defaultText) == 0 &&
      ConsoleWording(MSG_DEFAULT_TEXT_FIRST, MSG_CONSOLE_TEXT_FIRST) == MSG_CONSOLE_TEXT_FIRST) {
    BuildDefaultStartText(consoleText, sizeof consoleText, MSG_CONSOLE_TEXT_FIRST, MSG_CONSOLE_TEXT_LAST);
    text = consoleText;
  }
  std::free(g_ConsoleUi.StartText);
  g_ConsoleUi.StartText = strdup(text);
  if (g_ConsoleUi.StartText == nullptr) ReportMemoryError();
}

LicenseAnswer FrontEndAskLicense(UiWindow dialog, const char* script) {
  (void)dialog;
  RunScript(ConsoleLicenseWindow(), script, SCRIPT_PHASE_LICENSE);
  if (g_ScriptSettings.LicenseText == nullptr) return LICENSE_ABSENT;
  std::printf("%s\n\n", g_ConsoleUi.LicenseCaption);
  PrintTerminalText(g_ScriptSettings.LicenseText);
  ReleaseLicenseText();
  static const char* const CHOICES[] = {"Accept", "Decline"};
  const char* const shown[] = {ConsoleDialogText("LICENSEDLG", CHOICES[0]), ConsoleDialogText("LICENSEDLG", CHOICES[1])};
  return AskChoice("", shown, 2, CHOICES) == 0 ? LICENSE_ACCEPTED : LICENSE_DECLINED;
}

void FrontEndPrepareInfoPane(UiWindow dialog) { (void)dialog; }

void FrontEndLockForRun(UiWindow dialog, bool running) {
  (void)dialog;
  (void)running;
}

// The summaries that speak of the information window and of rebooting
// Windows have the terminal's own wording.
void FrontEndShowRunSummary(UiWindow dialog, int messageId) {
  (void)dialog;
  if (messageId == MSG_ERRORS_SUMMARY) messageId = ConsoleWording(messageId, MSG_ERRORS_SUMMARY_CONSOLE);
  if (messageId == MSG_FILES_NOT_CREATED) messageId = ConsoleWording(messageId, MSG_FILES_NOT_CREATED_CONSOLE);
  PrintError(LoadMessage(messageId));
}
