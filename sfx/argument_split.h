// Parameters as one text and as an argument vector: the POSIX back end
// starts programs without a shell and so must split a setup program's
// parameters itself, and both modules read their own switches from the
// command-line tail word by word.
//
// The rules are those Windows programs apply to their command line, so
// that a script written for both systems means the same on each: blanks
// and tabs separate arguments; double quotes group and are removed, a
// doubled quote inside quotes is one literal quote; 2n backslashes before
// a quote give n backslashes (the quote then groups), 2n + 1 give n and a
// literal quote; other backslashes are literal.
#pragma once

#include <cstddef>

// Reads the argument that starts at text (no blank before it) into value
// (size bytes, terminated; longer arguments are cut). Gives the position
// right after the argument: a blank, a tab or the end.
const char* ReadArgument(const char* text, char* value, size_t size);
// Splits text into at most maxArguments arguments, written one after the
// other, each terminated, into buffer (bufferSize bytes, at least
// strlen(text) + 1 is always enough), with a pointer to each in arguments.
// Gives the count; arguments beyond maxArguments are dropped.
int SplitArguments(const char* text, char* buffer, size_t bufferSize, char** arguments, int maxArguments);
// Appends one argument to line (size bytes) so that SplitArguments gives it
// back unchanged: a blank before it when line is not empty, quotes and
// escapes where needed. False, with line unchanged, when it does not fit.
// The console entry builds the command-line tail with it.
bool AppendQuotedArgument(char* line, size_t size, const char* argument);
