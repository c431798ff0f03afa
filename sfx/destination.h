// The destination folder: the Path command with its Program Files rule, the
// folders remembered for SavePath, and entering the folder when Install is
// pressed.
//
// The destination field of the start dialog holds the only current value;
// once EnterDestination has succeeded the destination is the process's
// current folder, and extraction, Delete, shortcuts and setup programs all
// work relative to it.
#pragma once

#include "sfx/sfx_front_end.h"

// The Path command (start dialog set-up): resolves value, sets ScriptPath,
// puts a remembered folder in its place when SavePath asks for it, and fills
// the destination field and its list. A value of 1024 characters or more
// is ignored.
void ApplyPathCommand(UiWindow dialog, const char* value);
// The name a folder is remembered under: every ":", "\" and "/" of it
// turned into "%". name is a NAME_SIZE buffer.
void MakeDestinationValueName(const char* folder, char* name);
// With SavePath: replaces folder (a NAME_SIZE buffer) by the one remembered
// under its value name, when there is one.
void LoadDestination(char* folder);
// With SavePath and a Path in the script: remembers folder under the value
// name of ScriptPath.
void SaveDestination(const char* folder);
// Install pressed: creates every missing folder of folder, the last one
// included, and makes it the current folder. On failure shows the quoted
// folder and "folder is not accessible", records EXITCODE_WARNING, counts an
// error line and gives false. On success remembers the folder (SavePath).
bool EnterDestination(const char* folder);
