// Character sets: multibyte walking of 8-bit ANSI text, conversions between
// the ANSI and OEM code pages and UTF-16, case-insensitive comparison, and
// the UTF-16 string operations the rest of the system uses.
//
// On Windows every conversion is the system's own. On POSIX the ANSI code
// page is UTF-8 (NextChar steps over a whole sequence, so a byte inside one
// is never taken for a separator, dot or colon) and the OEM code page is
// CP437 from a table of our own.
#pragma once

#include "platform/base_types.h"

struct CodePageInfo {
  bool IsLeadByte[256];  // on POSIX: the UTF-8 lead bytes of multibyte sequences
  bool IsMultibyte;
};
extern CodePageInfo g_CodePageInfo;

void InitCodePageInfo();

// Multibyte walking.
const char* NextChar(const char* p);
char* NextChar(char* p);
const char* FindCharMb(const char* text, int byte);
const char* FindLastCharMb(const char* text, int byte);
// FindChar/FindLastChar: FindCharMb when the code page is multibyte, else the
// plain byte search, the choice the callers of the walk make.
const char* FindChar(const char* text, int byte);
char* FindChar(char* text, int byte);
const char* FindLastChar(const char* text, int byte);
char* FindLastChar(char* text, int byte);
// One character step under the same choice: NextChar when multibyte, else p + 1.
// Neither moves past the terminator.
const char* StepChar(const char* p);
char* StepChar(char* p);
// Whether the characters starting at a and at b (each as StepChar measures it)
// are the same without regard to case: CharUpperA on single-byte characters,
// the case-insensitive comparison on multibyte ones. The wildcard test steps
// per character with this, so that "?" stands for one whole character.
bool SameCharNoCase(const char* a, const char* b);

// Conversions. A failed WideToAnsi or AnsiToWide (text not convertible, or
// the buffer too small) leaves an empty text in a buffer of any size above 0,
// never a partial one without terminator.
bool WideToAnsi(const WideChar* wide, char* buffer, size_t bufferSize);
bool AnsiToWide(const char* text, WideChar* buffer, size_t bufferUnits);
uint8_t* WideToLeBytes(const WideChar* wide, uint8_t* bytes, size_t maxUnits);
WideChar* LeBytesToWide(const uint8_t* bytes, WideChar* wide, size_t maxUnits);
// AnsiToOem never lengthens a text, so it works in place in any buffer. A
// character that the OEM code page lacks becomes the system's default
// character on Windows and "_" on POSIX (a name stays a valid name there and
// never gains a wildcard).
void AnsiToOem(const char* source, char* destination);
// OemToAnsi may lengthen the text (UTF-8 on POSIX takes up to three bytes for
// one CP437 byte), so the destination has a size: a name buffer by default.
// A text that does not fit is cut at a character boundary and terminated.
void OemToAnsi(const char* source, char* destination, size_t destinationSize = NAME_SIZE);
const char* OemToAnsiShared(const char* oem);
uint8_t OemUpperChar(uint8_t byte);
// Upper case of one ANSI character given as a byte (CharUpperA on it).
uint8_t AnsiUpperChar(uint8_t byte);

// Comparisons and tests.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);
bool IsPrintableAscii(const char* text);
bool IsPrintableAsciiWide(const WideChar* text);
const char* EmptyIfNull(const char* text);

// UTF-16 string operations.
size_t WideLength(const WideChar* text);
WideChar* WideCopy(WideChar* destination, const WideChar* source);
WideChar* WideCopyN(WideChar* destination, const WideChar* source, size_t n);
WideChar* WideAppend(WideChar* destination, const WideChar* source);
const WideChar* WideFindChar(const WideChar* text, WideChar unit);
const WideChar* WideFindLastChar(const WideChar* text, WideChar unit);
const WideChar* WideFindAnyOf(const WideChar* text, const WideChar* set);
uint32_t WideToNumber(const WideChar* text);
