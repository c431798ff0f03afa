// The system side of shortcuts, one back end per system (sfx/win32/,
// sfx/posix/): where each place is, what a shortcut file is and how the
// desktop learns of a new one. Names are in the internal form of
// sfx/sfx_system.h.
#pragma once

enum ShortcutPlace {
  SHORTCUT_PLACE_DESKTOP,
  SHORTCUT_PLACE_START_MENU,
  SHORTCUT_PLACE_PROGRAMS,
  SHORTCUT_PLACE_STARTUP,
};

// What one shortcut file holds. Texts are never null; empty means none.
struct ShortcutContent {
  const char* Target;       // full path of the file the shortcut starts
  const char* Parameters;   // the command-line tail given after the target
  const char* Description;  // tool tip or comment
  const char* DisplayName;  // the name shown, without the file's extension
  const char* IconFile;     // icon location as the script gives it
};

// The extension of a shortcut file on this system, without the dot.
const char* ShortcutFileExtension();
// The place's folder with a final "\", into a NAME_SIZE buffer. False when
// the system cannot name it: the shortcut is then left out.
bool GetShortcutPlaceFolder(ShortcutPlace place, char* folder);
// Writes the shortcut file at path (its folder exists). False when nothing
// usable was written; no partial file stays behind.
bool WriteShortcutFile(const char* path, const ShortcutContent& content);
// Tells the desktop that the folder of the place has a new shortcut in it.
void NotifyShortcutFolder(ShortcutPlace place, const char* folder);
