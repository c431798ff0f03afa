// The console front end of the Linux module, the error reporter's side: the
// information pane is the terminal. Plain lines go to standard output, error
// lines to standard error (bold dark red on a terminal); progress is one
// line rewritten in place on a terminal and nothing otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/console/console_ui.h"
#include "app/flow/flow_front_end.h"
#include "app/run_log.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "crypt/key_setup.h"
#include "crypt/secure_zero.h"
#include "extract/password_prompt.h"

ConsoleUi g_ConsoleUi;

namespace {

bool g_ProgressShown = false;

// A progress line is left open on the terminal; the next line starts clean.
void EndProgressLine() {
  if (!g_ProgressShown) return;
  std::fputs("\r\033[K", stdout);
  std::fflush(stdout);
  g_ProgressShown = false;
}

}  // namespace

void FrontEndAppendLine(const char* line, bool highlight) {
  EndProgressLine();
  // Names inside the system use "\"; the terminal shows them as the
  // system's own paths.
  char text[MAX_LINE + 1];
  ShowableName(line, text, sizeof text);
  if (!highlight) {
    if (g_ConsoleUi.Silent) return;
    std::printf("%s\n", text);
    std::fflush(stdout);
    return;
  }
  std::fflush(stdout);
  if (isatty(STDERR_FILENO))
    std::fprintf(stderr, "\033[1;38;2;160;0;0m%s\033[0m\n", text);
  else
    std::fprintf(stderr, "%s\n", text);
}

bool FrontEndAskRetry(const char* text) {
  EndProgressLine();
  std::fprintf(stderr, "%s\n", text);
  static const char* const CHOICES[] = {"Retry", "Cancel"};
  const char* const shown[] = {CHOICES[0], ConsoleDialogText("STARTDLG", CHOICES[1])};
  return AskChoice("", shown, 2, CHOICES) == 0;
}

void FrontEndPumpOneMessage() {}

bool FrontEndPrint(const char* text, bool error) {
  EndProgressLine();
  char shown[MAX_LINE * 4 + 1];
  ShowableName(text, shown, sizeof shown);
  std::fflush(stdout);
  std::fputs(shown, error ? stderr : stdout);
  std::fflush(error ? stderr : stdout);
  return true;
}

// The console always has its standard streams.
void FrontEndShowTextBox(const char* text, bool error) { FrontEndPrint(text, error); }

void FrontEndSetProgress(int percent) {
  if (g_ConsoleUi.Silent || !isatty(STDOUT_FILENO)) return;
  std::printf("\r%3d%%", percent);
  std::fflush(stdout);
  g_ProgressShown = true;
}

void FrontEndFinishOnTerminate() { EndProgressLine(); }

// The answer is never echoed; end of input is Cancel.
bool FrontEndReadPassword(const char* name, char* password, size_t size) {
  EndProgressLine();
  char prompt[MAX_LINE + 1];
  std::snprintf(prompt, sizeof prompt, "%s %s: ",
                ConsoleDialogText("GETPASSWORD1", "&Enter password for the encrypted file:"), name);
  const bool answered = AskLine(prompt, password, size, false);
  if (!answered) SecureZero(password, size);
  return answered;
}

void FrontEndExitProcess(int code) {
  // No key material outlives the process in its memory.
  WipeKeyCache();
  ForgetStoredPassword();
  CloseRunLog(code);
  EndProgressLine();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
