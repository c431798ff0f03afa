// Whether an archived name is selected by an extraction mask, and the
// wildcard test under it. Case is ignored everywhere.
//
// The walk goes per character (StepChar), so that "?" stands for one whole
// character and a case-insensitive character comparison never looks at half
// of one; on a single-byte code page that is the same as going per byte.
// Entries whose name part begins with "__kiv_" belong to the archiver itself
// and are never selected, whatever the mask.
#include "platform/wildcard.h"

#include <cstring>

#include "platform/base_types.h"
#include "platform/charset.h"
#include "platform/path_utils.h"

namespace {

const char RESERVED_PREFIX[] = "__kiv_";

bool HasWildcardChars(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

// What a "*" followed by rest matches in text.
bool MatchStar(const char* rest, const char* text) {
  if (*rest == 0) return true;
  if (std::strcmp(rest, ".*") == 0) return true;
  if (std::strcmp(rest, ".") == 0) {  // "*.": a name without extension
    const char* dot = FindChar(text, '.');
    return dot == nullptr || dot[1] == 0;
  }
  // "*.ext" against a text with exactly one dot: compare the extensions
  // directly instead of trying every position.
  if (rest[0] == '.' && !HasWildcardChars(rest)) {
    const char* dot = FindChar(text, '.');
    if (dot != nullptr && FindChar(dot + 1, '.') == nullptr) return CompareNoCase(rest + 1, dot + 1) == 0;
  }
  // The star takes no character, one, two, ...; the rest must take at least
  // the last character, since the empty end of the text is not tried.
  for (const char* t = text; *t != 0; t = StepChar(t))
    if (MatchWildcard(rest, t)) return true;
  return false;
}

}  // namespace

bool MatchWildcard(const char* pattern, const char* text) {
  for (;;) {
    if (*pattern == 0) return *text == 0;
    if (*pattern == '?') {
      if (*text == 0) return false;
      pattern++;
      text = StepChar(text);
      continue;
    }
    if (*pattern == '*') return MatchStar(pattern + 1, text);
    if (*text != 0 && SameCharNoCase(pattern, text)) {
      pattern = StepChar(pattern);
      text = StepChar(text);
      continue;
    }
    // A trailing dot of the pattern matches a name that has none.
    if (*pattern == '.' && *text == 0) {
      pattern++;
      continue;
    }
    return false;
  }
}

// The reserved prefix is tested first: entries the archiver keeps for itself
// are never selected, not even by a mask that names them or their folder.
bool MatchMask(const char* mask, const char* name) {
  const char* namePart = NamePartOf(name);
  if (CompareNoCaseN(namePart, RESERVED_PREFIX, sizeof(RESERVED_PREFIX) - 1) == 0) return false;
  // "*", the mask of a whole run, takes every other entry.
  if (mask[0] == '*' && mask[1] == 0) return true;

  // The mask names the entry itself, or a folder that holds it.
  const size_t maskLength = std::strlen(mask);
  if (std::strlen(name) >= maskLength && CompareNoCaseN(name, mask, maskLength) == 0) {
    const char after = name[maskLength];
    if (after == 0 || IsPathSeparator(after)) return true;
  }

  char maskFolder[NAME_SIZE];
  char nameFolder[NAME_SIZE];
  CopyFolderPart(mask, maskFolder);
  CopyFolderPart(name, nameFolder);
  // A mask ending in a separator names every entry directly in that folder.
  if (CompareNoCase(mask, nameFolder) == 0) return true;

  if (HasWildcardChars(maskFolder)) return MatchWildcard(mask, name);

  if (HasWildcardChars(mask)) {
    // Entries in deeper folders below the mask's folder qualify too.
    const size_t folderLength = std::strlen(maskFolder);
    if (folderLength != 0 && CompareNoCaseN(nameFolder, maskFolder, folderLength) != 0) return false;
  } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }

  return MatchWildcard(NamePartOf(mask), namePart);
}
