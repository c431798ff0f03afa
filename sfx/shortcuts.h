// Shortcuts named by the script's Shortcut lines.
#pragma once

// Creates one shortcut from the six arguments of a Shortcut line: place
// ("D" desktop, "S" start menu, "P" programs menu, "T" startup folder;
// anything else the desktop), target with optional parameters (relative to
// the destination folder, which is the current folder), sub-folder of the
// place, description, shortcut name and icon file; missing ones are empty.
// Called by RunScript right after the extraction run. Failures are silent.
void ApplyShortcutCommand(const char* place, const char* target, const char* subFolder, const char* description,
                          const char* shortcutName, const char* iconFile);
