// The console front end of the Linux module, the error reporter's side: the
// information pane is the terminal. Plain lines go to standard output, error
// lines to standard error (bold dark red on a terminal); progress is one
// line rewritten in place on a terminal and nothing otherwise.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/console/console_ui.h"
#include "app/flow/flow_front_end.h"
#include "app/run_log.h"
#include "app/terminal_text.h"
#include "platform/time_record.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "crypt/key_setup.h"
#include "crypt/secure_zero.h"
#include "extract/password_prompt.h"

ConsoleUi g_ConsoleUi;

namespace {

bool g_ProgressShown = false;
volatile sig_atomic_t g_InterruptSignal = 0;

// A progress line is left open on the terminal; the next line starts clean.
void EndProgressLine() {
  if (!g_ProgressShown) return;
  std::fputs("\r\033[K", stdout);
  std::fflush(stdout);
  g_ProgressShown = false;
}

// Writes a text of the system to stream: shown the terminal's way (see
// ShowableName) and, on a terminal, wrapped at its width.
void WriteShown(const char* text, FILE* stream, const char* before = "", const char* after = "") {
  static char shown[4 * (MAX_LINE + 1)];
  ShowableName(text, shown, sizeof shown);
  const int fd = fileno(stream);
  if (!isatty(fd)) {
    std::fprintf(stream, "%s%s%s", before, shown, after);
    return;
  }
  char* wrapped = WrapTerminalLines(shown, TerminalWidth(fd));
  // The wrapped text ends each line with "\n"; a text without its own
  // line end (a listing's piece) keeps none.
  const size_t length = std::strlen(wrapped);
  const size_t shownLength = std::strlen(shown);
  if (length > 0 && (shownLength == 0 || shown[shownLength - 1] != '\n')) wrapped[length - 1] = 0;
  std::fprintf(stream, "%s%s%s", before, wrapped, after);
  std::free(wrapped);
}

// The progress line: the file being written (the last plain line), the
// archive's bytes read of its total and the rate so far.
struct ProgressLine {
  char File[MAX_LINE + 1] = {};
  FileTimeValue Start = 0;
  FileTimeValue LastDrawn = 0;
  int LastPercent = -1;
};
ProgressLine g_Progress;

constexpr FileTimeValue TICKS_PER_SECOND = 10000000;
// Redrawing the line for every block would cost more than the copy.
constexpr FileTimeValue REDRAW_TICKS = TICKS_PER_SECOND / 5;

// "12.3 MB" and the like.
void FormatBytes(uint64_t bytes, char* text, size_t size) {
  static const char* const UNITS[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    unit++;
  }
  if (unit == 0)
    std::snprintf(text, size, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, size, "%.1f %s", value, UNITS[unit]);
}

void DrawProgress(int percent) {
  const FileTimeValue now = CurrentFileTime();
  if (g_Progress.Start == 0) g_Progress.Start = now;
  if (percent == g_Progress.LastPercent && now - g_Progress.LastDrawn < REDRAW_TICKS) return;
  g_Progress.LastPercent = percent;
  g_Progress.LastDrawn = now;
  char done[32];
  char total[32];
  FormatBytes(g_ErrorReporter.ProgressDone, done, sizeof done);
  FormatBytes(g_ErrorReporter.ProgressTotal, total, sizeof total);
  char rate[48] = "";
  const FileTimeValue elapsed = now - g_Progress.Start;
  if (elapsed >= TICKS_PER_SECOND / 2) {
    char perSecond[32];
    FormatBytes(static_cast<uint64_t>(static_cast<double>(g_ErrorReporter.ProgressDone) * TICKS_PER_SECOND /
                                      static_cast<double>(elapsed)),
                perSecond, sizeof perSecond);
    std::snprintf(rate, sizeof rate, ", %s/s", perSecond);
  }
  char line[2 * MAX_LINE];
  // The counts are of the installer's archive, packed as it is.
  std::snprintf(line, sizeof line, "%3d%%  %s of %s read%s  %s", percent, done, total, rate, g_Progress.File);
  char shown[2 * MAX_LINE];
  ShowableName(line, shown, sizeof shown);
  // One line, never wrapped: it is rewritten in place.
  const size_t width = static_cast<size_t>(TerminalWidth(STDOUT_FILENO));
  if (std::strlen(shown) >= width) shown[width > 1 ? width - 1 : 0] = 0;
  std::printf("\r\033[K%s", shown);
  std::fflush(stdout);
  g_ProgressShown = true;
}

}  // namespace

void FrontEndAppendLine(const char* line, bool highlight) {
  EndProgressLine();
  // Names inside the system use "\"; the terminal shows them as the
  // system's own paths.
  if (!highlight) {
    // A silent run draws no progress line, where the last plain line shows.
    if (g_ConsoleUi.Silent) return;
    std::snprintf(g_Progress.File, sizeof g_Progress.File, "%s", line);
    WriteShown(line, stdout, "", "\n");
    std::fflush(stdout);
    return;
  }
  std::fflush(stdout);
  if (isatty(STDERR_FILENO))
    WriteShown(line, stderr, "\033[1;38;2;160;0;0m", "\033[0m\n");
  else
    WriteShown(line, stderr, "", "\n");
}

bool FrontEndAskRetry(const char* text) {
  EndProgressLine();
  WriteShown(text, stderr, "", "\n");
  static const char* const CHOICES[] = {"Retry", "Cancel"};
  const char* const shown[] = {CHOICES[0], ConsoleDialogText("STARTDLG", CHOICES[1])};
  return AskChoice("", shown, 2, CHOICES) == 0;
}

void OnInterruptSignal(int signal) { g_InterruptSignal = signal; }

// The console has no messages; its one event is a signal. The termination
// path itself pauses and polls, and is not started twice.
void FrontEndPumpOneMessage() {
  if (g_InterruptSignal != 0 && !g_ErrorReporter.TerminateRequested) TerminateWithCode(EXITCODE_USER_BREAK);
}

bool FrontEndPrint(const char* text, bool error) {
  EndProgressLine();
  std::fflush(stdout);
  WriteShown(text, error ? stderr : stdout);
  std::fflush(error ? stderr : stdout);
  return true;
}

// The console always has its standard streams.
void FrontEndShowTextBox(const char* text, bool error) { FrontEndPrint(text, error); }

void FrontEndSetProgress(int percent) {
  if (g_ConsoleUi.Silent || !isatty(STDOUT_FILENO)) return;
  DrawProgress(percent);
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
