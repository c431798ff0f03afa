// The Win32 character set back end: the system's own code pages and
// comparisons. ANSI is CP_ACP, which may be a double-byte code page; its lead
// bytes come from IsDBCSLeadByte, and NextChar steps two bytes on one.
//
// WideChar is char16_t, the same 16-bit unit as wchar_t on Windows; the calls
// below cast between the two.
#include "platform/charset.h"

#include <climits>
#include <cstring>

#include "platform/win32/win32_api.h"

namespace {

int ClampToInt(size_t value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

}  // namespace

void InitCodePageInfo() {
  CPINFO info;
  g_CodePageInfo.IsMultibyte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int byte = 0; byte < 256; byte++)
    g_CodePageInfo.IsLeadByte[byte] = IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0;
}

// A lead byte directly before the terminator is a character of its own, so
// the walk stops at the terminator.
const char* NextChar(const char* p) {
  if (*p == 0) return p;
  if (g_CodePageInfo.IsLeadByte[static_cast<uint8_t>(*p)] && p[1] != 0) return p + 2;
  return p + 1;
}

bool SameCharNoCase(const char* a, const char* b) {
  const int aLength = static_cast<int>(StepChar(a) - a);
  const int bLength = static_cast<int>(StepChar(b) - b);
  if (aLength <= 1 && bLength <= 1)
    return AnsiUpperChar(static_cast<uint8_t>(*a)) == AnsiUpperChar(static_cast<uint8_t>(*b));
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, aLength, b, bLength) ==
         CSTR_EQUAL;
}

// A buffer size of 0 would turn both calls into a length query that
// "succeeds" without writing; a failure may leave a partial, unterminated
// text, which is emptied so that callers ignoring the result stay safe.
bool WideToAnsi(const WideChar* wide, char* buffer, size_t bufferSize) {
  if (bufferSize == 0) return false;
  if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(wide), -1, buffer,
                          ClampToInt(bufferSize), nullptr, nullptr) != 0)
    return true;
  buffer[0] = 0;
  return false;
}

bool AnsiToWide(const char* text, WideChar* buffer, size_t bufferUnits) {
  if (bufferUnits == 0) return false;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(buffer), ClampToInt(bufferUnits)) != 0)
    return true;
  buffer[0] = 0;
  return false;
}

void AnsiToOem(const char* source, char* destination) { CharToOemA(source, destination); }

// The conversion keeps the length on single-byte code pages; the size only
// bounds a source longer than the destination.
void OemToAnsi(const char* source, char* destination, size_t destinationSize) {
  if (destinationSize == 0) return;
  const size_t length = strnlen(source, destinationSize);
  if (length < destinationSize) {
    OemToCharA(source, destination);
    return;
  }
  OemToCharBuffA(source, destination, static_cast<DWORD>(ClampToInt(destinationSize - 1)));
  destination[destinationSize - 1] = 0;
}

uint8_t OemUpperChar(uint8_t byte) {
  char oem = static_cast<char>(byte);
  char ansi = 0;
  OemToCharBuffA(&oem, &ansi, 1);
  ansi = static_cast<char>(AnsiUpperChar(static_cast<uint8_t>(ansi)));
  CharToOemBuffA(&ansi, &oem, 1);
  return static_cast<uint8_t>(oem);
}

// CharUpperA takes a single character in the low word of its argument when
// the high word is zero, and returns the result the same way.
uint8_t AnsiUpperChar(uint8_t byte) {
  if (byte == 0) return 0;  // would be a null pointer to the call
  const LPSTR result = CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(byte)));
  return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(result) & 0xFF);
}

int CompareNoCase(const char* a, const char* b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  const int aLength = ClampToInt(strnlen(a, n));
  const int bLength = ClampToInt(strnlen(b, n));
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, aLength, b, bLength) - 2;
}
