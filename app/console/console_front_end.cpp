// The console front end of the Linux module: the information pane is the
// terminal. Plain lines go to standard output, error lines to standard error
// (bold dark red on a terminal); progress is one line rewritten in place on a
// terminal and nothing otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "app/console/console_ui.h"
#include "app/error_reporter.h"
#include "crypt/key_setup.h"
#include "crypt/secure_zero.h"
#include "app/front_end.h"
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

// Reads one line from fd into line (size bytes, without its line feed).
// False at the end of input before any line feed.
bool ReadAnswerLine(int fd, char* line, size_t size) {
  size_t used = 0;
  for (;;) {
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) {
      line[used] = 0;
      return false;
    }
    if (c == '\n') break;
    if (used + 1 < size) line[used++] = c;
  }
  if (used > 0 && line[used - 1] == '\r') used--;
  line[used] = 0;
  return true;
}

// The question goes to the controlling terminal when there is one, else
// to standard error with the answer from standard input, so that scripts
// can answer it. The answer is never echoed; end of input is Cancel.
bool FrontEndReadPassword(const char* name, char* password, size_t size) {
  EndProgressLine();
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  const bool ownTerminal = fd >= 0;
  if (!ownTerminal) fd = STDIN_FILENO;
  const int promptFd = ownTerminal ? fd : STDERR_FILENO;
  char prompt[MAX_LINE + 1];
  std::snprintf(prompt, sizeof prompt, "Enter password for the encrypted file %s: ", name);
  if (write(promptFd, prompt, std::strlen(prompt)) < 0) {
    // A prompt nobody sees still gets its answer read.
  }
  termios saved;
  const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const bool answered = ReadAnswerLine(fd, password, size);
  if (terminal) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    if (write(promptFd, "\n", 1) < 0) {
    }
  }
  if (ownTerminal) close(fd);
  if (!answered) SecureZero(password, size);
  return answered;
}

void FrontEndExitProcess(int code) {
  // No key material outlives the process in its memory.
  WipeKeyCache();
  ForgetStoredPassword();
  EndProgressLine();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
