// The Delete command: removes entries of the destination folder before
// extraction, so that an installer can clear out what an older version
// left behind.
//
// The value is a name or wildcard mask relative to the destination; a value
// that names something outside it (a drive, a leading separator, a parent
// reference anywhere) deletes nothing, since an installer's script is not
// trusted to reach beyond the folder the user chose. Entries that cannot be
// deleted are moved aside to "name.N.tmp" and, where the system offers it,
// deleted at the next restart.
#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"

namespace {

// More candidates than any folder holds: the search always ends.
constexpr int MOVE_ASIDE_ATTEMPTS = 100000;

// A component made of dots and blanks with at least two dots: Windows
// trims trailing dots and blanks from components, so ".. " and "..."
// reach the parent as ".." does.
bool IsParentComponent(const char* start, const char* end) {
  int dots = 0;
  for (const char* p = start; p < end; p++) {
    if (*p == '.')
      dots++;
    else if (*p != ' ')
      return false;
  }
  return dots >= 2;
}

bool StaysInFolder(const char* value) {
  if (value[0] == 0 || IsPathSeparator(static_cast<unsigned char>(value[0])) || IsDriveLetterPath(value))
    return false;
  const char* start = value;
  for (const char* p = value;; p = StepChar(p)) {
    if (*p == 0 || IsPathSeparator(static_cast<unsigned char>(*p))) {
      if (IsParentComponent(start, p)) return false;
      if (*p == 0) return true;
      start = p + 1;
    }
  }
}

// The current folder is a drive's root or a network share's.
bool IsRootFolder(const char* folder) {
  const size_t length = std::strlen(folder);
  if (length < 4) return true;
  char root[NAME_SIZE];
  GetPathRoot(folder, root);
  return length <= std::strlen(root);
}

struct DeleteScan {
  bool InRoot;
  bool Wildcards;
  bool FolderTrees;
};

void MoveAside(const char* name) {
  char aside[NAME_SIZE];
  for (int n = 0; n < MOVE_ASIDE_ATTEMPTS; n++) {
    FormatTextArgs(aside, sizeof aside, "%s.%d.tmp", name, n);
    // A name that had to be cut would not be this entry's any more.
    if (std::strncmp(aside, name, std::strlen(name)) != 0 || std::strlen(aside) >= NAME_SIZE - 1) return;
    if (EntryPresent(aside)) continue;
    if (g_SysCalls.Rename(name, nullptr, aside, nullptr)) ScheduleDeleteAtRestart(aside);
    return;
  }
}

bool DeleteMatch(const MaskMatch& match, void* context) {
  const DeleteScan& scan = *static_cast<const DeleteScan*>(context);
  // A link's attributes would be its target's: leave them alone.
  if (!match.IsLink) ClearAttributes(match.FullName, nullptr);
  if (match.IsFolder && !match.IsLink && scan.FolderTrees) {
    // "*" in a drive's root would empty the whole drive: stop there.
    if (scan.InRoot && scan.Wildcards) return false;
    DeleteFolderTree(match.FullName);
  }
  if (EntryPresent(match.FullName) && !DeleteByName(match.FullName, nullptr)) MoveAside(match.FullName);
  return true;
}

}  // namespace

// The mask stays relative to the destination, the current folder, where
// every call is confined: a link on the way to a match is never followed
// and a link that matches is removed itself.
void DeleteScriptEntries(const char* value) {
  if (!StaysInFolder(value)) return;
  char folder[NAME_SIZE];
  if (!GetCurrentFolder(folder)) return;

  DeleteScan scan;
  scan.InRoot = IsRootFolder(folder);
  scan.Wildcards = std::strpbrk(value, "*?") != nullptr;
  scan.FolderTrees = FolderTreeDeletionAvailable();
  ConfineToCurrentFolder(true);
  ForEachMaskMatch(value, DeleteMatch, &scan);
  ConfineToCurrentFolder(false);
}
