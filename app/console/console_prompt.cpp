// Questions on the console. The controlling terminal is preferred, so that
// an installer whose standard input is redirected still asks its user;
// without one, scripts and tests answer through standard input, one line
// per question.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "app/console/console_ui.h"
#include "app/terminal_text.h"
#include "report/error_reporter.h"
#include "sfx/sfx_script.h"

namespace {

// Reads one line from fd into line (size bytes, without its line feed), a
// byte at a time so that nothing meant for a later question or for a setup
// program is read ahead. False at the end of input before any line feed.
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

void WriteAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0 && errno != EINTR) return;  // a prompt nobody sees still gets its answer read
    if (n > 0) {
      text += n;
      left -= static_cast<size_t>(n);
    }
  }
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

}  // namespace

bool AskLine(const char* prompt, char* answer, size_t size, bool echo) {
  if (size == 0) return false;
  std::fflush(stdout);
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  const bool ownTerminal = fd >= 0;
  if (!ownTerminal) fd = STDIN_FILENO;
  // Names in a question are shown the system's way, and an archive's
  // control characters never reach the terminal.
  static char shown[2 * SCRIPT_LINE_SIZE + 128];
  ShowableName(prompt, shown, sizeof shown);
  WriteAll(ownTerminal ? fd : STDERR_FILENO, shown);
  termios saved;
  const bool quiet = !echo && isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (quiet) {
    termios noEcho = saved;
    noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &noEcho);
  }
  const bool answered = ReadAnswerLine(fd, answer, size);
  if (quiet) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    WriteAll(ownTerminal ? fd : STDERR_FILENO, "\n");
  }
  if (ownTerminal) close(fd);
  // A read cut short by a signal that ends the run does not come back.
  if (!answered) PumpOneMessage();
  return answered;
}

int AskChoice(const char* question, const char* const* choices, int count, const char* const* english) {
  // A TempMode question with its caption may be long; the choices follow it.
  char prompt[2 * SCRIPT_LINE_SIZE + 128];
  size_t length = static_cast<size_t>(std::snprintf(prompt, sizeof prompt, "%s", question));
  // Translated choices are listed without the English "or".
  bool translated = false;
  for (int i = 0; english != nullptr && i < count; i++) translated = translated || std::strcmp(choices[i], english[i]) != 0;
  for (int i = 0; i < count && length < sizeof prompt; i++)
    length += static_cast<size_t>(std::snprintf(prompt + length, sizeof prompt - length, "%s\"%s\"",
                                                 i == 0 ? (length > 0 && prompt[length - 1] != '\n' ? " " : "")
                                                 : translated ? " / " : (i + 1 == count ? " or " : ", "),
                                                 choices[i]));
  if (length < sizeof prompt) std::snprintf(prompt + length, sizeof prompt - length, "? [%s]: ", choices[0]);
  for (;;) {
    char answer[64];
    if (!AskLine(prompt, answer, sizeof answer, true)) return -1;
    if (answer[0] == 0) return 0;
    for (int pass = 0; pass < (english != nullptr ? 2 : 1); pass++) {
      const char* const* words = pass == 0 ? choices : english;
      for (int i = 0; i < count; i++) {
        const bool byLetter = answer[1] == 0 && LowerAscii(answer[0]) == LowerAscii(words[i][0]);
        if (byLetter || SameNoCase(answer, words[i])) return i;
      }
    }
  }
}

void ShowableName(const char* name, char* shown, size_t size) {
  if (size == 0) return;
  size_t used = 0;
  for (const char* p = name; *p != 0 && used + 1 < size; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // C1 controls in UTF-8 (U+0080 to U+009F): some terminals obey them too.
    const bool c1 = c == 0xC2 && static_cast<unsigned char>(p[1]) >= 0x80 && static_cast<unsigned char>(p[1]) <= 0x9F;
    if (c1) p++;
    const bool control = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1;
    shown[used++] = control ? '?' : c == '\\' ? '/' : static_cast<char>(c);
  }
  shown[used] = 0;
}

int TerminalWidth(int fd) {
  winsize size = {};
  if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int width = columns != nullptr ? std::atoi(columns) : 0;
  return width > 0 ? width : 80;
}

void PrintTerminalText(const char* text) {
  char* rendered = RenderTerminalText(text, TerminalWidth(STDOUT_FILENO), isatty(STDOUT_FILENO) != 0);
  std::fputs(rendered, stdout);
  std::free(rendered);
}

void TerminalName(const char* name, char* shown, size_t size) {
  ShowableName(name, shown, size);
  for (char* c = shown; *c != 0; c++)
    if (*c == '\n' || *c == '\t') *c = '?';
}
