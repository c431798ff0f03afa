// The console front end of the Linux module: the information pane is the
// terminal. Plain lines go to standard output, error lines to standard error
// (bold dark red on a terminal); progress is one line rewritten in place on a
// terminal and nothing otherwise.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/console/console_ui.h"
#include "app/error_reporter.h"
#include "archive/password_source.h"
#include "crypt/key_setup.h"
#include "extract/password_prompt.h"
#include "app/front_end.h"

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

void FrontEndAppendLine(const char* text, bool highlight) {
  EndProgressLine();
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
  // Retry is only offered where someone can answer; a script gets Cancel.
  if (!isatty(STDIN_FILENO)) return false;
  std::fprintf(stderr, "Retry? [y/N] ");
  char answer[16];
  if (!std::fgets(answer, sizeof answer, stdin)) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

void FrontEndPumpOneMessage() {}

void FrontEndSetProgress(int percent) {
  if (g_ConsoleUi.Silent || !isatty(STDOUT_FILENO)) return;
  std::printf("\r%3d%%", percent);
  std::fflush(stdout);
  g_ProgressShown = true;
}

void FrontEndFinishOnTerminate() { EndProgressLine(); }

void FrontEndExitProcess(int code) {
  // No key material outlives the process in its memory.
  WipeKeyCache();
  EndProgressLine();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// Password prompts are not offered yet: encrypted data is refused as if the
// user had cancelled.
bool AskEntryPassword(const char* name, char* password, size_t size) {
  (void)name;
  (void)password;
  (void)size;
  return false;
}

bool GetArchivePassword(const char* archiveName, char* password, size_t size) {
  (void)archiveName;
  (void)password;
  (void)size;
  return false;
}
