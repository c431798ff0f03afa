// The run's log (--log FILE): every line of the information pane, the
// answers that settled the questions and the exit code, each on a line of
// its own after the local time, in UTF-8.
//
// The file is written through the system-call table but not through a
// FileObject: the termination path closes (and may delete) every file
// object, while the log must outlive it to record the exit code.
#pragma once

// Creates the log (a file that is there is replaced). False when it cannot
// be created; nothing has been done then.
bool OpenRunLog(const char* name);
// A line of the pane; highlighted lines (errors, warnings) start with "! ". Does nothing without a log.
void WriteRunLog(const char* text, bool highlight);
// How a question was settled: "Replace a.txt: no (silent run)".
void LogRunAnswer(const char* question, const char* answer, const char* source);
// The last line, with the exit code; the log is closed.
void CloseRunLog(int exitCode);
