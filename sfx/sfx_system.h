// The operating-system side of the installer actions, one back end per
// system (sfx/win32/, sfx/posix/), chosen by the build.
//
// Names cross this seam in the system's internal form (platform/): "\" as
// the separator, 8-bit text in the ANSI code page (UTF-8 on POSIX). Every
// folder a function here returns is in that form too, so the portable code
// can join and compare names the same way on both systems.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base_types.h"

// ---- Environment and folders ----

// The value with every %NAME% of a defined environment variable replaced by
// its value; an undefined one, a lone "%" and "%%" stay as written. The
// result is cut to capacity - 1 characters and always terminated.
void ExpandScriptValue(const char* value, char* destination, size_t capacity);
// Whether c separates folders in a Path value. "\" everywhere; on POSIX "/"
// as well, so that "/opt/app" and "./app" mean there what they say.
bool IsPathValueSeparator(char c);
// The folder setup programs are installed under when a Path value names a
// bare folder. False when the system does not tell (the value then stays
// relative to the current folder).
bool GetProgramFilesFolder(char* folder);
// The system's temporary folder with a final "\", in a NAME_SIZE buffer.
void GetTempFolder(char* folder);
bool GetCurrentFolder(char* folder);  // NAME_SIZE buffer
bool SetCurrentFolder(const char* folder);

// ---- The remembered destinations (SavePath) ----

// The folder stored under the value name, into a NAME_SIZE buffer. False
// when there is no store, no such value, or the value does not fit.
bool ReadStoredDestination(const char* valueName, char* folder);
// Stores folder under the value name, replacing an older one. Silent on
// failure; the old store is never left half written.
void WriteStoredDestination(const char* valueName, const char* folder);

// ---- Deletion ----

// One entry that matches a Delete mask.
struct MaskMatch {
  char FullName[NAME_SIZE];  // the folder of the mask joined with the entry's name
  bool IsFolder;             // a folder (on POSIX a real one: a link to one is not)
  bool IsLink;               // a symbolic link, a junction or another reparse point: never followed
};
// Calls visit for each entry of the mask's folder that matches its name
// part, one level, "." and ".." left out; stops when visit returns false.
void ForEachMaskMatch(const char* mask, bool (*visit)(const MaskMatch& match, void* context), void* context);
// Whether the name exists as an entry of its folder (a dangling link counts).
bool EntryPresent(const char* name);
// Whether whole folders may be deleted: not on Windows NT 4, whose shell
// call for it is unreliable.
bool FolderTreeDeletionAvailable();
// Deletes a folder with everything in it. A symbolic link met on the way is
// removed itself and never followed. Silent; false when something remained.
bool DeleteFolderTree(const char* folder);
// Asks the system to delete the file at the next restart, where it can.
void ScheduleDeleteAtRestart(const char* name);

// ---- Programs ----

struct ProgramLaunch {
  intptr_t Process = 0;  // the process handle (Windows) or id (POSIX); 0 when none
  bool IsProgram = false;  // started as a program, not as a document through its handler
};
// Whether "/" right after a character of a program name starts the
// parameters ("setup/s"). Windows: yes. POSIX: no, "/" separates folders.
bool SlashStartsParameters();
// Starts program with parameters (may be empty). installVerb asks for the
// "Install" verb (".inf" files). systemUi lets the system show its own
// message when the start fails. False when nothing was started.
bool LaunchProgram(const char* program, const char* parameters, bool installVerb, bool systemUi,
                   ProgramLaunch& launch);
// Waits for the started process to end; while waiting, messages for this
// thread are taken off its queue without being handled. Gives the exit code,
// or -1 when there is no process or it cannot be told.
int WaitForProgram(ProgramLaunch& launch);
void CloseProgram(ProgramLaunch& launch);
void PauseMilliseconds(uint32_t milliseconds);
