// The error reporter: exit codes and their priority rule, the information
// pane's lines, the message texts by id, and the unrecoverable-failure path.
//
// Every failure of the system ends up here. Data failures are logged and
// extraction goes on; machine failures (memory, read, write, seek, close) end
// the process through TerminateWithCode, which closes every open file first.
#pragma once

#include <cstdint>

#include "report/message_ids.h"

enum ExitCodeValue {
  EXITCODE_SUCCESS = 0,
  EXITCODE_WARNING = 1,
  EXITCODE_FATAL = 2,
  EXITCODE_CRC = 3,
  EXITCODE_WRITE = 5,
  EXITCODE_OPEN = 6,
  EXITCODE_COMMAND_LINE = 7,  // a bad command line: nothing was done
  EXITCODE_MEMORY = 8,
  EXITCODE_CREATE = 9,
  EXITCODE_USER_BREAK = 255,
};

enum CancelStateValue { CANCEL_RUNNING = 0, CANCEL_REQUESTED = 1, CANCEL_DIALOG_DONE = 2 };

// Process-wide state of the reporter and of the user interface it shares.
struct ErrorReporter {
  int32_t ExitCode = EXITCODE_SUCCESS;
  int CancelState = CANCEL_RUNNING;
  int ErrorLineCount = 0;
  bool InfoPaneInUse = false;
  bool ExtractionRunning = false;
  bool ExtractionFinished = false;
  bool TerminateRequested = false;
  // Silent mode 1: nobody watches, so no window, box or question may wait
  // for an answer. Each question is settled by its rule instead.
  bool Unattended = false;
  // The front end drops plain lines (a silent console run): they are
  // formatted only when a run log takes them.
  bool PlainLinesDropped = false;
  // The byte counts of the last progress step, for a front end that shows
  // more than the percentage.
  uint64_t ProgressTotal = 0;
  uint64_t ProgressDone = 0;
};
extern ErrorReporter g_ErrorReporter;

// Longest formatted line, terminator not counted.
constexpr int MAX_LINE = 1023;

void SetExitCode(int code);
void ResetExitCode();
// A text that already holds a name goes in as the argument of "%s", never
// as the format itself.
void ReportError(const char* format, ...);
void LogErrorLine(const char* format, ...);
void LogInfoLine(const char* format, ...);
// A highlighted line that is not counted: a warning that must be seen (and
// logged) without turning the run into one with errors.
void LogNoticeLine(const char* format, ...);
// testing: the run only checks the entry ("Testing %s").
bool ShowFileProgress(const char* name, bool skipped, bool testing = false);
void SetProgress(uint64_t total, uint64_t done);
int ProgressPercent(uint64_t total, uint64_t done);
void PumpOneMessage();

[[noreturn]] void ReportMemoryError();
void ReportOpenError(const char* name);
void ReportCreateError(const char* name);
void ReportReadError(const char* name);
void ReportWriteError(const char* name);
[[noreturn]] void ReadErrorExit(const char* name);
[[noreturn]] void WriteErrorExit(const char* name);
[[noreturn]] void CloseErrorExit(const char* name);
[[noreturn]] void SeekErrorExit(const char* name);
bool AskRetryWrite(const char* name);
bool AskRetryRead(const char* name);
[[noreturn]] void TerminateWithCode(int code);

// Work the termination path runs after the files are closed and the front
// end has finished (the temporary folder of temporary mode). Set by the
// layer that owns that work; null when there is none.
extern void (*g_TerminateCleanup)();

// Where every line of the pane also goes (the run's log); null when nowhere.
extern void (*g_LogLine)(const char* text, bool highlight);

// The text of a message id, in one of eight rotating 256-byte buffers: it
// stays valid until eight further calls. An id without text gives "".
const char* LoadMessage(int id);
// Translation of a loaded text (the translation block); null keeps it.
extern const char* (*g_TranslateMessage)(int id, const char* text);

// The text of an id from the message table of this build (string table of the
// Windows module, compiled table on POSIX), at most size - 1 characters.
void LoadMessageText(int id, char* buffer, int size);
