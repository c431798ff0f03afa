// The SFX script: the archive comment read as lines of commands.
//
// The script is scanned again, from its first line, at each of eight fixed
// moments of the run (the phases); each scan carries out only the commands
// that belong to its phase, and Silent and Overwrite in every one. Nothing
// is remembered between scans except the settings the commands write
// (sfx/script_settings.h).
#pragma once

#include <cstddef>

#include "sfx/sfx_front_end.h"

enum ScriptPhase {
  SCRIPT_PHASE_DIALOG = 0,          // start dialog set up, default text shown
  SCRIPT_PHASE_AFTER_LICENSE = 1,   // the licence was accepted or skipped
  SCRIPT_PHASE_BEFORE_EXTRACT = 2,  // right after the pre-extraction programs
  SCRIPT_PHASE_LICENSE = 3,         // the licence dialog is being set up
  SCRIPT_PHASE_EXIT = 4,            // the start dialog has closed; no window
  SCRIPT_PHASE_PRESETUP = 5,        // Install pressed, destination entered
  SCRIPT_PHASE_AFTER_EXTRACT = 6,   // the extraction run has returned
  SCRIPT_PHASE_INIT = 7,            // right after the comment was read
};

// Every line and every argument is read into a buffer of this size; longer
// lines are cut and the rest read as the following line.
constexpr size_t SCRIPT_LINE_SIZE = 4096;
constexpr int SCRIPT_ARGUMENT_COUNT = 6;
// A Text or License block holds at most this much text, "\r\n" included...
constexpr size_t SCRIPT_BLOCK_LIMIT = 65531;
// ...in a buffer of this size.
constexpr size_t SCRIPT_BLOCK_SIZE = 65536;

// Scans the whole script once and carries out the commands of the phase.
// window is the start dialog, the licence dialog in SCRIPT_PHASE_LICENSE, or
// null. A null or empty script does nothing.
void RunScript(UiWindow window, const char* script, int phase);

// Reads the line at position into name and, after its first "=", value
// (both of capacity bytes, at most SCRIPT_LINE_SIZE; without a value buffer
// the whole line goes to name). Gives the position after the line, or null at the end of the text.
// A line of capacity characters or more is cut after capacity - 1 of them
// (*truncated set); the rest is the following line. *hasValue tells whether
// there was a "=", whose value is then expanded (environment variables).
const char* ReadScriptLine(const char* position, char* name, char* value, size_t capacity, bool* truncated,
                           bool* hasValue);
// Takes the next comma-separated argument of a value into argument
// (capacity bytes). Gives the position of the argument after it, or null
// when there is none; a null position gives an empty argument.
const char* NextScriptArgument(const char* position, char* argument, size_t capacity);
// Collects the block of lines that starts at position (the line after the
// command line): an optional "{" line, lines up to a "}" line or the end.
// Gives a heap text (free it with std::free) and, with end, the position
// after the block (null at the end of the script).
char* ReadScriptBlock(const char* position, const char** end = nullptr);
// Turns each backslash-n into a line feed and each pair of backslashes into
// one backslash, in place.
void UnescapeScriptText(char* text);

// ---- Commands with more than a setting behind them ----

// Delete: removes the entries of the current folder (the destination) that
// match value. A value that would reach outside the folder (a drive, a
// leading separator, a parent reference) deletes nothing.
void DeleteScriptEntries(const char* value);
// Text: appends text to ScriptText, after a "<br>" when it holds text already.
void AppendScriptText(const char* text);
