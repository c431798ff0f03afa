// Path and name utilities on 8-bit names (ANSI code page) and a few on UTF-16
// names. Walks "per character" step with StepChar, so that on a multibyte
// code page a byte inside a character is never taken for a separator, a dot
// or a colon; walks "per byte" look at every byte.
//
// SafeRelativePath is the gate between an archived name and the destination
// folder: whatever it returns is joined to the destination, so it must never
// leave a way out of it (see the comment before it).
#include "platform/path_utils.h"

#include <cstring>

#include "platform/charset.h"

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The invalid-name bytes that strict repair and IsValidName share.
bool IsReservedNameByte(int c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

// The steps of SafeRelativePath, written once for 8-bit bytes and UTF-16
// units (the Wide form applies the same rules per unit).
template <typename Char>
bool IsSeparatorUnit(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <typename Char>
bool IsParentAt(const Char* p) {  // ".." followed by a separator or the end
  return p[0] == Char('.') && p[1] == Char('.') && (p[2] == 0 || IsSeparatorUnit(p[2]));
}

template <typename Char>
size_t UnitLength(const Char* text) {
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

// Finds the safe tail of path. Beyond the two-dots-between-separators rule,
// a separator followed by two dots at the very end also counts as a parent
// reference ("a\b\.."); its text after it is empty, so the result is empty.
// The leading strip then removes every drive, share, separator and "..\"
// that stood before the tail or came to the front after an earlier strip.
// What remains has no ".." component: one in the middle or at the end would
// have moved the start past it in the first step, one at the front is
// stripped, and a bare ".." is emptied.
template <typename Char>
const Char* SafeTail(const Char* path) {
  const Char* s = path;
  for (const Char* p = path; *p != 0; p++)
    if (IsSeparatorUnit(*p) && IsParentAt(p + 1)) s = p[3] != 0 ? p + 4 : p + 3;

  while (*s != 0) {
    const Char* t = s;
    if (t[1] == Char(':')) t += 2;
    if (t[0] == Char('\\') && t[1] == Char('\\')) {
      const Char* server = t + 2;
      while (*server != 0 && *server != Char('\\')) server++;
      if (*server != 0) {
        const Char* share = server + 1;
        while (*share != 0 && *share != Char('\\')) share++;
        if (*share != 0) t = share + 1;
      }
    }
    for (const Char* q = t; *q != 0 && (IsSeparatorUnit(*q) || *q == Char('.')); q++)
      if (IsSeparatorUnit(*q)) t = q + 1;
    if (t == s) break;
    s = t;
  }
  if (s[0] == Char('.') && s[1] == Char('.') && s[2] == 0) s += 2;
  return s;
}

// Copies the tail into the destination, cut to NAME_SIZE - 1 units. The cut
// must not end in the middle of a character, nor leave a parent reference
// that the full tail did not have ("x\..y" cut after the dots): such a last
// component is dropped together with its separator.
template <typename Char>
void CopyTail(const Char* tail, Char* destination, size_t cut) {
  size_t length = UnitLength(tail);
  const bool wasCut = length > cut;
  if (wasCut) length = cut;
  std::memmove(destination, tail, length * sizeof(Char));
  destination[length] = 0;
  if (!wasCut) return;
  size_t start = length;
  while (start > 0 && !IsSeparatorUnit(destination[start - 1])) start--;
  if (IsParentAt(destination + start)) destination[start > 0 ? start - 1 : 0] = 0;
}

// Where the cut of an 8-bit tail may fall: at most NAME_SIZE - 1 bytes, at
// the start of a character.
size_t CharBoundaryCut(const char* text) {
  const char* p = text;
  for (;;) {
    const char* next = StepChar(p);
    if (next == p || static_cast<size_t>(next - text) > NAME_SIZE - 1) break;
    p = next;
  }
  return static_cast<size_t>(p - text);
}

// The same for UTF-16: a surrogate pair stays whole.
size_t UnitBoundaryCut(const WideChar* text) {
  size_t length = 0;
  while (length < NAME_SIZE && text[length] != 0) length++;
  if (length <= NAME_SIZE - 1) return length;
  size_t cut = NAME_SIZE - 1;
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) cut--;
  return cut;
}

}  // namespace

const char* NamePartOf(const char* path) {
  const char* afterSeparator = nullptr;
  for (const char* p = path; *p != 0; p = StepChar(p))
    if (IsPathSeparator(*p)) afterSeparator = p + 1;
  if (afterSeparator != nullptr) return afterSeparator;
  if (*path == 0) return path;
  if (path[1] == ':' && !g_CodePageInfo.IsLeadByte[static_cast<uint8_t>(path[0])]) return path + 2;
  return path;
}

char* NamePartOf(char* path) { return const_cast<char*>(NamePartOf(static_cast<const char*>(path))); }

const WideChar* NamePartOfWide(const WideChar* path) {
  const WideChar* afterSeparator = nullptr;
  for (const WideChar* p = path; *p != 0; p++)
    if (IsPathSeparator(*p)) afterSeparator = p + 1;
  if (afterSeparator != nullptr) return afterSeparator;
  if (path[0] != 0 && path[1] == u':') return path + 2;
  return path;
}

WideChar* NamePartOfWide(WideChar* path) {
  return const_cast<WideChar*>(NamePartOfWide(static_cast<const WideChar*>(path)));
}

const char* LastCharOf(const char* text) {
  const char* last = text;
  for (const char* p = text; *p != 0; p = StepChar(p)) last = p;
  return last;
}

const char* ExtensionOf(const char* path) { return FindLastChar(NamePartOf(path), '.'); }

bool HasExtension(const char* path, const char* extension) {
  const char* dot = ExtensionOf(path);
  return dot != nullptr && CompareNoCase(dot + 1, extension) == 0;
}

bool HasWildcards(const char* name, const WideChar* wide) {
  if (wide != nullptr && wide[0] != 0) return WideFindAnyOf(wide, u"*?") != nullptr;
  return name != nullptr && std::strpbrk(name, "*?") != nullptr;
}

void CopyFolderPart(const char* path, char* destination) {
  size_t length = static_cast<size_t>(NamePartOf(path) - path);
  if (length > NAME_SIZE - 1) length = NAME_SIZE - 1;
  std::memmove(destination, path, length);
  destination[length] = 0;
}

void CutToFolder(char* path) {
  char* name = NamePartOf(path);
  const size_t offset = static_cast<size_t>(name - path);
  if (offset >= 2 && (path[1] != ':' || offset >= 4)) name--;
  *name = 0;
}

// The result never starts with a drive, a network share, a separator or a
// parent reference, and holds no ".." component anywhere, so that on either
// system it stays inside the folder it is joined to. Both separators count
// everywhere except in the share prefix, which only Windows knows and only
// with backslashes; a leading "//" is stripped like any other separator run.
const char* SafeRelativePath(const char* path, char* destination) {
  const char* tail = SafeTail(path);
  if (destination != nullptr) CopyTail(tail, destination, CharBoundaryCut(tail));
  return tail;
}

const WideChar* SafeRelativePathWide(const WideChar* path, WideChar* destination) {
  const WideChar* tail = SafeTail(path);
  if (destination != nullptr) CopyTail(tail, destination, UnitBoundaryCut(tail));
  return tail;
}

bool IsValidName(const char* name) {
  if (name[0] == 0) return false;
  if (name[1] != 0 && std::strchr(name + 2, ':') != nullptr) return false;
  for (const char* p = name; *p != 0; p = StepChar(p))
    if (static_cast<uint8_t>(*p) < 32) return false;
  for (const char* p = name; *p != 0; p++)
    if (IsReservedNameByte(*p)) return false;
  return true;
}

void ReplaceInvalidChars(char* name, bool strict) {
  for (char* p = name; *p != 0; p = StepChar(p)) {
    const uint8_t c = static_cast<uint8_t>(*p);
    bool replace = c == '?' || c == '*';
    if (strict && (IsReservedNameByte(c) || c < 32)) replace = true;
    if (c == ':' && p - name >= 2) replace = true;
    if (replace) *p = '_';
  }
}

char* ToBackslashes(char* source, char* destination, size_t destinationSize) {
  char* result = source;
  if (destination != nullptr && destination != source) {
    const size_t length = std::strlen(source);
    if (length >= destinationSize) {
      if (destinationSize > 0) destination[0] = 0;
      return destination;
    }
    std::memcpy(destination, source, length + 1);
    result = destination;
  }
  for (char* p = source; *p != 0; p = StepChar(p))
    if (*p == '/') result[p - source] = '\\';
  return result;
}

bool IsDriveLetterPath(const char* path) {
  const uint8_t letter = OemUpperChar(static_cast<uint8_t>(path[0]));
  return letter >= 'A' && letter <= 'Z' && path[1] == ':';
}

void GetPathRoot(const char* path, char* root) {
  root[0] = 0;
  if (IsDriveLetterPath(path)) {
    root[0] = path[0];
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* server = std::strchr(path + 2, '\\');
  if (server == nullptr) return;
  const char* share = std::strchr(server + 1, '\\');
  size_t length = share != nullptr ? static_cast<size_t>(share - path) + 1 : std::strlen(path);
  if (length > NAME_SIZE - 1) length = NAME_SIZE - 1;
  std::memcpy(root, path, length);
  root[length] = 0;
}

char* FindVolumeNumber(char* name) {
  if (name[0] == 0) return name;
  char* p = name + std::strlen(name) - 1;
  while (!IsDigit(*p) && p > name) p--;
  char* q = p;
  while (IsDigit(*q) && q > name) q--;
  while (q > name && *q != '.') {
    if (IsDigit(*q)) {
      const char* dot = FindChar(NamePartOf(name), '.');
      if (dot != nullptr && dot < q) return q;
      break;
    }
    q--;
  }
  return p;
}

uint32_t TakeVersionNumber(char* name, WideChar* wide, bool cut) {
  uint32_t number = 0;
  char* semicolon = FindLastChar(name, ';');
  if (semicolon != nullptr) {
    for (const char* p = semicolon + 1; IsDigit(*p); p++) number = number * 10 + static_cast<uint32_t>(*p - '0');
    if (cut) *semicolon = 0;
  }
  if (wide != nullptr) {
    WideChar* wideSemicolon = const_cast<WideChar*>(WideFindLastChar(wide, u';'));
    if (wideSemicolon != nullptr) {
      if (number == 0) number = WideToNumber(wideSemicolon + 1);
      if (cut) *wideSemicolon = 0;
    }
  }
  return number;
}
