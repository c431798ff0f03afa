// The parts of the character set layer that are the same on every system:
// walking 8-bit text on top of the back end's NextChar, the little-endian
// byte form of UTF-16 used for password hashing, the printable-ASCII tests
// and the UTF-16 counterparts of the C library's string functions.
//
// The back ends (win32/, posix/) provide InitCodePageInfo, NextChar, the
// conversions between the code pages and the case-insensitive comparisons.
#include "platform/charset.h"

#include <cstring>

CodePageInfo g_CodePageInfo;

namespace {

// Filled by every OemToAnsiShared; callers copy what they keep.
char g_OemToAnsiBuffer[NAME_SIZE];

}  // namespace

char* NextChar(char* p) { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }

const char* FindCharMb(const char* text, int byte) {
  const char wanted = static_cast<char>(byte);
  for (const char* p = text; *p != 0; p = NextChar(p))
    if (*p == wanted) return p;
  return nullptr;
}

const char* FindLastCharMb(const char* text, int byte) {
  const char wanted = static_cast<char>(byte);
  const char* found = nullptr;
  for (const char* p = text; *p != 0; p = NextChar(p))
    if (*p == wanted) found = p;
  return found;
}

// The byte value 0 is never searched for: like the multibyte search, the
// terminator is not a character of the text.
const char* FindChar(const char* text, int byte) {
  if (g_CodePageInfo.IsMultibyte) return FindCharMb(text, byte);
  if (static_cast<char>(byte) == 0) return nullptr;
  return std::strchr(text, byte);
}

char* FindChar(char* text, int byte) {
  return const_cast<char*>(FindChar(static_cast<const char*>(text), byte));
}

const char* FindLastChar(const char* text, int byte) {
  if (g_CodePageInfo.IsMultibyte) return FindLastCharMb(text, byte);
  if (static_cast<char>(byte) == 0) return nullptr;
  return std::strrchr(text, byte);
}

char* FindLastChar(char* text, int byte) {
  return const_cast<char*>(FindLastChar(static_cast<const char*>(text), byte));
}

const char* StepChar(const char* p) {
  // An ASCII byte is a character of its own in every code page.
  if (static_cast<uint8_t>(*p) < 0x80) return *p != 0 ? p + 1 : p;
  if (g_CodePageInfo.IsMultibyte) return NextChar(p);
  return *p != 0 ? p + 1 : p;
}

char* StepChar(char* p) { return const_cast<char*>(StepChar(static_cast<const char*>(p))); }

uint8_t* WideToLeBytes(const WideChar* wide, uint8_t* bytes, size_t maxUnits) {
  for (size_t i = 0; i < maxUnits; i++) {
    const WideChar unit = wide[i];
    bytes[2 * i] = static_cast<uint8_t>(unit & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    if (unit == 0) break;
  }
  return bytes;
}

WideChar* LeBytesToWide(const uint8_t* bytes, WideChar* wide, size_t maxUnits) {
  for (size_t i = 0; i < maxUnits; i++) {
    const WideChar unit = static_cast<WideChar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    wide[i] = unit;
    if (unit == 0) break;
  }
  return wide;
}

const char* OemToAnsiShared(const char* oem) {
  OemToAnsi(oem, g_OemToAnsiBuffer, sizeof(g_OemToAnsiBuffer));
  return g_OemToAnsiBuffer;
}

bool IsPrintableAscii(const char* text) {
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; p++)
    if (*p < 0x20 || *p > 0x7F) return false;
  return true;
}

bool IsPrintableAsciiWide(const WideChar* text) {
  for (const WideChar* p = text; *p != 0; p++)
    if (*p < 0x20 || *p > 0x7F) return false;
  return true;
}

const char* EmptyIfNull(const char* text) { return text != nullptr ? text : ""; }

size_t WideLength(const WideChar* text) {
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

WideChar* WideCopy(WideChar* destination, const WideChar* source) {
  size_t i = 0;
  do {
    destination[i] = source[i];
  } while (source[i++] != 0);
  return destination;
}

// Like strncpy, but the rest of the destination is left alone: the copy ends
// once the terminator is copied, and after n units without one.
WideChar* WideCopyN(WideChar* destination, const WideChar* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

WideChar* WideAppend(WideChar* destination, const WideChar* source) {
  WideCopy(destination + WideLength(destination), source);
  return destination;
}

const WideChar* WideFindChar(const WideChar* text, WideChar unit) {
  if (unit == 0) return nullptr;
  for (const WideChar* p = text; *p != 0; p++)
    if (*p == unit) return p;
  return nullptr;
}

const WideChar* WideFindLastChar(const WideChar* text, WideChar unit) {
  if (unit == 0) return nullptr;
  const WideChar* found = nullptr;
  for (const WideChar* p = text; *p != 0; p++)
    if (*p == unit) found = p;
  return found;
}

const WideChar* WideFindAnyOf(const WideChar* text, const WideChar* set) {
  for (const WideChar* p = text; *p != 0; p++)
    if (WideFindChar(set, *p) != nullptr) return p;
  return nullptr;
}

// Unsigned arithmetic: an absurdly long run of digits wraps instead of
// overflowing into undefined behaviour.
uint32_t WideToNumber(const WideChar* text) {
  uint32_t number = 0;
  for (const WideChar* p = text; *p >= u'0' && *p <= u'9'; p++)
    number = number * 10 + static_cast<uint32_t>(*p - u'0');
  return number;
}
