// Shortcuts: the script's Shortcut line made into one shortcut file.
//
// Everything that follows from the line's text is decided here, the same on
// both systems: which part of argument 2 is the file and which its
// parameters, where below the place the shortcut goes, and its file name.
// What a shortcut file is, and where the places are, is the back end's
// (sfx/shortcut_system.h). A sub-folder that would leave the place is
// refused, as Delete refuses to reach outside the destination: the text
// comes from the archive, and the places are the user's own folders.
#include "sfx/shortcuts.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path_utils.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "sfx/shortcut_system.h"

namespace {

// length bytes of source into a SCRIPT_LINE_SIZE buffer, cut to fit.
void CopyPart(char* destination, const char* source, size_t length) {
  if (length > SCRIPT_LINE_SIZE - 1) length = SCRIPT_LINE_SIZE - 1;
  std::memmove(destination, source, length);
  destination[length] = 0;
}

void CopyRest(char* destination, const char* source) { CopyPart(destination, source, std::strlen(source)); }

bool AppendText(char* destination, const char* text) {
  const size_t used = std::strlen(destination);
  const size_t length = std::strlen(text);
  if (used + length >= NAME_SIZE) return false;
  std::memcpy(destination + used, text, length + 1);
  return true;
}

ShortcutPlace PlaceOf(const char* place) {
  switch (AnsiUpperChar(static_cast<uint8_t>(place[0]))) {
    case 'S': return SHORTCUT_PLACE_START_MENU;
    case 'P': return SHORTCUT_PLACE_PROGRAMS;
    case 'T': return SHORTCUT_PLACE_STARTUP;
    default: return SHORTCUT_PLACE_DESKTOP;
  }
}

// A component made of dots and blanks only, with two dots or more: Windows
// drops trailing dots and blanks from a component, so ".. " and "..." may
// reach the parent as ".." does.
bool IsParentComponent(const char* begin, const char* end) {
  int dots = 0;
  for (const char* p = begin; p < end; p++) {
    if (*p == '.')
      dots++;
    else if (*p != ' ')
      return false;
  }
  return dots >= 2;
}

// folder, which ends with "\", followed by the sub-folder and a final "\".
// "/" in the sub-folder becomes "\", so that folders on the way are made.
bool JoinSubFolder(char* folder, const char* subFolder) {
  if (subFolder[0] == 0) return true;
  const size_t start = std::strlen(folder);
  if (!AppendText(folder, subFolder)) return false;
  ToBackslashes(folder + start, nullptr, 0);
  return IsPathSeparator(*LastCharOf(folder)) || AppendText(folder, "\\");
}

// The parameters that follow a cut at position cut: after a blank, the rest
// without its leading blanks; at a "/", the "/" and the rest.
const char* ParametersAfterCut(const char* cut) {
  if (*cut != ' ') return cut;
  while (*cut == ' ') cut++;
  return cut;
}

}  // namespace

void SplitShortcutTarget(const char* text, char* target, char* parameters, bool slashSplits) {
  parameters[0] = 0;
  if (text[0] == '"') {
    const char* close = FindChar(text + 1, '"');
    if (close == nullptr) {
      CopyRest(target, text + 1);
      return;
    }
    CopyPart(target, text + 1, static_cast<size_t>(close - text - 1));
    CopyRest(parameters, close + 1);
    return;
  }
  CopyRest(target, text);
  if (FileExists(target, nullptr)) return;
  // Only the first blank of a run is a cut: Windows finds "name  " as
  // "name", and the target would keep blanks the parameters lose anyway.
  const char* cut = nullptr;
  for (const char* p = text; *p != 0; p = StepChar(p)) {
    if (*p != ' ' && !(slashSplits && *p == '/')) continue;
    if (p > text && p[-1] == ' ') continue;
    CopyPart(target, text, static_cast<size_t>(p - text));
    if (FileExists(target, nullptr)) cut = p;
  }
  if (cut == nullptr) {
    CopyRest(target, text);
    return;
  }
  CopyPart(target, text, static_cast<size_t>(cut - text));
  CopyRest(parameters, ParametersAfterCut(cut));
}

bool IsSafeShortcutSubFolder(const char* subFolder) {
  if (IsPathSeparator(subFolder[0])) return false;
  // A drive, or a stream of a folder: neither is a place below the place.
  if (FindChar(subFolder, ':') != nullptr) return false;
  const char* begin = subFolder;
  for (const char* p = subFolder;; p = StepChar(p)) {
    if (*p != 0 && !IsPathSeparator(*p)) continue;
    if (IsParentComponent(begin, p)) return false;
    if (*p == 0) return true;
    begin = p + 1;
  }
}

bool MakeShortcutFileName(const char* name, const char* extension, char* fileName, char* displayName) {
  const char* part = NamePartOf(name);
  const size_t length = std::strlen(part);
  if (length == 0 || length >= NAME_SIZE) return false;
  const char* dot = ExtensionOf(part);
  const bool keep = dot != nullptr && CompareNoCase(dot + 1, extension) == 0;
  const bool foreign = !keep && dot != nullptr && CompareNoCase(dot + 1, "lnk") == 0;
  size_t shown = keep || foreign ? static_cast<size_t>(dot - part) : length;
  if (shown == 0) shown = length;
  std::memcpy(displayName, part, shown);
  displayName[shown] = 0;
  if (keep) {
    std::memcpy(fileName, part, length + 1);
    return true;
  }
  const size_t stem = foreign ? shown : length;
  if (stem + 1 + std::strlen(extension) >= NAME_SIZE) return false;
  std::memcpy(fileName, part, stem);
  fileName[stem] = '.';
  std::strcpy(fileName + stem + 1, extension);
  return true;
}

void ApplyShortcutCommand(const char* place, const char* target, const char* subFolder, const char* description,
                          const char* shortcutName, const char* iconFile) {
  if (!IsSafeShortcutSubFolder(subFolder)) return;
  char targetName[SCRIPT_LINE_SIZE];
  char parameters[SCRIPT_LINE_SIZE];
  SplitShortcutTarget(target, targetName, parameters, SlashStartsParameters());
  if (std::strlen(targetName) >= NAME_SIZE) return;
  char fullTarget[NAME_SIZE];
  GetFullPath(targetName, fullTarget);

  const ShortcutPlace where = PlaceOf(place);
  char folder[NAME_SIZE];
  if (!GetShortcutPlaceFolder(where, folder) || !JoinSubFolder(folder, subFolder)) return;
  char fileName[NAME_SIZE];
  char displayName[NAME_SIZE];
  const char* name = shortcutName[0] != 0 ? shortcutName : targetName;
  if (!MakeShortcutFileName(name, ShortcutFileExtension(), fileName, displayName)) return;
  char path[NAME_SIZE];
  std::strcpy(path, folder);
  if (!AppendText(path, fileName)) return;

  CreatePath(path, nullptr, true);
  const ShortcutContent content = {fullTarget, parameters, description, displayName, iconFile};
  WriteShortcutFile(path, content);
  NotifyShortcutFolder(where, folder);
}
