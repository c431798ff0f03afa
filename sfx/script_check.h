// The script check: reads a script line by line exactly as the module's scan
// does (sfx/script_syntax.h) and tells of every line that the module would
// pass over or take otherwise than its writer most likely meant: a
// misspelt or unknown command, a command word with a blank around it, a
// value out of range, a line cut for its length. The packing tool runs it
// on every script it stores; the module itself never does.
#pragma once

// Called once per finding, in the order of the lines: line counts from 1,
// text says what is wrong and what the module will do instead.
using ScriptFindingSink = void (*)(void* context, int line, const char* text);

// Checks the zero-terminated script; gives the number of findings.
int CheckScript(const char* script, ScriptFindingSink sink, void* context);
