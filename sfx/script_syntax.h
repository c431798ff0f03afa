// The SFX script's syntax: its lines, arguments, blocks and command words.
//
// Kept apart from the scan that carries the commands out (sfx/sfx_script.h)
// so that whatever reads a script the way the module does, the packing
// tool's script check among them, reads it with this very code.
#pragma once

#include <cstddef>

// Every line and every argument is read into a buffer of this size; longer
// lines are cut and the rest read as the following line.
constexpr size_t SCRIPT_LINE_SIZE = 4096;
constexpr int SCRIPT_ARGUMENT_COUNT = 6;
// A Text or License block holds at most this much text, "\r\n" included...
constexpr size_t SCRIPT_BLOCK_LIMIT = 65531;
// ...in a buffer of this size.
constexpr size_t SCRIPT_BLOCK_SIZE = 65536;

// The commands, in the order in which their words are matched: the first
// match wins.
enum ScriptCommand {
  SCRIPT_COMMAND_NONE = -1,
  SCRIPT_COMMAND_DELETE = 0,
  SCRIPT_COMMAND_TEXT,
  SCRIPT_COMMAND_TITLE,
  SCRIPT_COMMAND_PATH,
  SCRIPT_COMMAND_SILENT,
  SCRIPT_COMMAND_OVERWRITE,
  SCRIPT_COMMAND_SETUP,
  SCRIPT_COMMAND_TEMPMODE,
  SCRIPT_COMMAND_LICENSE,
  SCRIPT_COMMAND_PRESETUP,
  SCRIPT_COMMAND_EXTSIGN,
  SCRIPT_COMMAND_SHORTCUT,
  SCRIPT_COMMAND_SAVEPATH,
  SCRIPT_COMMAND_COUNT,
};

// The command a line's name part names (its word in any case, nothing
// around it), or SCRIPT_COMMAND_NONE.
int FindScriptCommand(const char* name);
// The word of a command as the table writes it ("SavePath").
const char* ScriptCommandWord(int command);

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

// Walks the block at position. With text, the lines are collected there
// (SCRIPT_BLOCK_SIZE bytes) and *length is the collected length; without,
// the block is only passed over. Gives the position after the block, or
// null when the script ended.
const char* ScanScriptBlock(const char* position, char* text, size_t* length);
