// The error reporter: exit codes, the information pane's lines and the
// termination path. The pane, the message box and the message loop belong
// to the front end (report/front_end.h); this file decides what they show.
#include "report/error_reporter.h"

#include <cstdarg>
#include <cstring>

#include "report/front_end.h"
#include "platform/file_object.h"
#include "platform/format_text.h"
#include "platform/sys_calls.h"

ErrorReporter g_ErrorReporter;
void (*g_TerminateCleanup)() = nullptr;
void (*g_LogLine)(const char* text, bool highlight) = nullptr;

namespace {

// Formats into a line buffer of MAX_LINE characters plus the terminator.
void FormatLine(char* line, const char* format, va_list args) {
  FormatText(line, MAX_LINE + 1, format, args);
}

void AppendInfoText(const char* text, bool highlight) {
  g_ErrorReporter.InfoPaneInUse = true;
  if (g_LogLine != nullptr) g_LogLine(text, highlight);
  FrontEndAppendLine(text, highlight);
}

// A line that is shown but not counted.
void AppendFormatted(const char* format, va_list args, bool highlight) {
  if (format == nullptr || *format == 0) return;
  if (!highlight && g_ErrorReporter.PlainLinesDropped && g_LogLine == nullptr) {
    g_ErrorReporter.InfoPaneInUse = true;
    return;
  }
  char line[MAX_LINE + 1];
  FormatLine(line, format, args);
  AppendInfoText(line, highlight);
}

}  // namespace

void SetExitCode(int code) {
  const int current = g_ErrorReporter.ExitCode;
  switch (code) {
    case EXITCODE_WARNING:
    case EXITCODE_USER_BREAK:
      // A warning or a break never hides what went wrong before it.
      if (current == EXITCODE_SUCCESS) g_ErrorReporter.ExitCode = code;
      break;
    case EXITCODE_FATAL:
      if (current == EXITCODE_SUCCESS || current == EXITCODE_WARNING) g_ErrorReporter.ExitCode = code;
      break;
    default:
      g_ErrorReporter.ExitCode = code;
      break;
  }
}

void ResetExitCode() { g_ErrorReporter.ExitCode = EXITCODE_SUCCESS; }

void ReportError(const char* format, ...) {
  if (g_ErrorReporter.CancelState != CANCEL_RUNNING) return;
  if (format == nullptr || *format == 0) return;
  // The caller may still want the system's reason after reporting it.
  const uint32_t savedError = LastSystemError();
  char line[MAX_LINE + 1];
  va_list args;
  va_start(args, format);
  FormatLine(line, format, args);
  va_end(args);
  LogErrorLine("%s", line);
  if (savedError != 0) SetLastSystemError(savedError);
}

void LogErrorLine(const char* format, ...) {
  if (format == nullptr) {
    g_ErrorReporter.ErrorLineCount++;
    return;
  }
  if (*format == 0) return;
  char line[MAX_LINE + 1];
  va_list args;
  va_start(args, format);
  FormatLine(line, format, args);
  va_end(args);
  AppendInfoText(line, true);
  g_ErrorReporter.ErrorLineCount++;
}

void LogInfoLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(format, args, false);
  va_end(args);
}

void LogNoticeLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(format, args, true);
  va_end(args);
}

bool ShowFileProgress(const char* name, bool skipped, bool testing) {
  LogInfoLine(LoadMessage(skipped ? MSG_SKIPPING : testing ? MSG_TESTING : MSG_EXTRACTING), name);
  PumpOneMessage();
  return g_ErrorReporter.CancelState == CANCEL_RUNNING;
}

int ProgressPercent(uint64_t total, uint64_t done) {
  if (total == 0) return 0;
  if (done > total) return 100;
  // done * 100 may not fit for sizes near 2^64; the division splits it.
  if (done <= UINT64_MAX / 100) return static_cast<int>(done * 100 / total);
  return static_cast<int>(done / (total / 100 + 1));
}

void SetProgress(uint64_t total, uint64_t done) {
  g_ErrorReporter.ProgressTotal = total;
  g_ErrorReporter.ProgressDone = done;
  FrontEndSetProgress(ProgressPercent(total, done));
  PumpOneMessage();
}

void PumpOneMessage() { FrontEndPumpOneMessage(); }

void ReportMemoryError() {
  LogErrorLine("%s", LoadMessage(MSG_NO_MEMORY));
  TerminateWithCode(EXITCODE_MEMORY);
}

void ReportOpenError(const char* name) { ReportError(LoadMessage(MSG_CANNOT_OPEN), name); }
void ReportCreateError(const char* name) { ReportError(LoadMessage(MSG_CANNOT_CREATE), name); }
void ReportReadError(const char* name) { ReportError(LoadMessage(MSG_READ_ERROR), name); }
void ReportWriteError(const char* name) { ReportError(LoadMessage(MSG_WRITE_ERROR), name); }

void ReadErrorExit(const char* name) {
  ReportReadError(name);
  TerminateWithCode(EXITCODE_FATAL);
}

void WriteErrorExit(const char* name) {
  ReportWriteError(name);
  TerminateWithCode(EXITCODE_WRITE);
}

void CloseErrorExit(const char* name) {
  (void)name;  // the message names no file
  ReportError(LoadMessage(MSG_CLOSE_ERROR));
  TerminateWithCode(EXITCODE_FATAL);
}

void SeekErrorExit(const char* name) {
  (void)name;  // a seek failure has no text to show
  TerminateWithCode(EXITCODE_FATAL);
}

bool AskRetryWrite(const char* name) {
  char text[MAX_LINE + 1];
  FormatTextArgs(text, sizeof text, LoadMessage(MSG_WRITE_ERROR), name);
  const uint32_t savedError = LastSystemError();
  // Without anyone to answer, the write is given up (the caller reports it).
  const bool retry = !g_ErrorReporter.Unattended && FrontEndAskRetry(text);
  SetLastSystemError(savedError);
  return retry;
}

bool AskRetryRead(const char* name) {
  (void)name;
  return false;
}

void TerminateWithCode(int code) {
  SetExitCode(code);
  CloseAllFiles();
  g_ErrorReporter.ExtractionFinished = true;
  g_ErrorReporter.ExtractionRunning = false;
  g_ErrorReporter.TerminateRequested = true;
  FrontEndFinishOnTerminate();
  if (g_TerminateCleanup != nullptr) g_TerminateCleanup();
  // The code given here, whatever ExitCode holds: terminating with 2 after
  // a CRC error still ends with 2.
  FrontEndExitProcess(code);
}
