// The text of a desktop entry file (the freedesktop .desktop format), which
// is what a shortcut is on Linux desktops.
//
// Every field comes from the archive's script, so none may add a key, a
// line or an argument of its own: a control character anywhere refuses the
// whole entry, each Exec field is quoted and escaped by the Desktop Entry
// rules (so the launcher gives the program exactly these arguments and runs
// no shell), and a literal "%" is never taken for a field code.
#pragma once

#include <cstddef>

struct DesktopEntry {
  const char* Name;
  const char* Comment;  // empty: no Comment key
  const char* Icon;     // empty: no Icon key
  const char* Folder;   // the working folder (Path key); empty: none
  const char* const* Command;  // the program, then its arguments
  int CommandCount;
};

// Whether text holds a byte below 0x20 or the DEL character.
bool HasControlCharacter(const char* text);
// Writes the entry (Type=Application, Terminal=false) into text, size bytes.
// False when a field holds a control character, the name is empty, or the
// text does not fit.
bool BuildDesktopEntry(const DesktopEntry& entry, char* text, size_t size);
