// Shortcuts named by the script's Shortcut lines.
#pragma once

#include <cstddef>

// Creates one shortcut from the six arguments of a Shortcut line: place
// ("D" desktop, "S" start menu, "P" programs menu, "T" startup folder;
// anything else the desktop), target with optional parameters (relative to
// the destination folder, which is the current folder), sub-folder of the
// place, description, shortcut name and icon file; missing ones are empty.
// Called by RunScript right after the extraction run. Failures are silent.
void ApplyShortcutCommand(const char* place, const char* target, const char* subFolder, const char* description,
                          const char* shortcutName, const char* iconFile);

// ---- The steps, for the tests ----

// Cuts argument 2 into the target and its parameters (both buffers of
// SCRIPT_LINE_SIZE bytes): a quoted name; else the whole text when a file of
// that name exists; else the longest part before a blank (or, with
// slashSplits, a "/") that names an existing file; else the whole text.
void SplitShortcutTarget(const char* text, char* target, char* parameters, bool slashSplits);
// Whether a sub-folder may be joined to a place's folder: it stays below it,
// so it has no drive, no leading separator and no ".." component.
bool IsSafeShortcutSubFolder(const char* subFolder);
// The file name of the shortcut for name (its name part only), into a
// NAME_SIZE buffer: kept when it ends in ".<extension>" (any case), else
// with ".<extension>" appended; a Windows ".lnk" ending gives way to the
// system's own extension. displayName (NAME_SIZE) is the name without the
// extension added or kept. False when the name is empty or too long.
bool MakeShortcutFileName(const char* name, const char* extension, char* fileName, char* displayName);
