// Splitting parameters into arguments and quoting arguments back into one
// text, by the rules in argument_split.h.
#include "sfx/argument_split.h"

#include <cstring>

// Turns parameter text into arguments and back under one set of quoting rules. SplitArguments
// skips blanks and lets ReadArgument unquote each word straight into the shared buffer, resuming
// where it stopped. AppendQuotedArgument is the inverse, so a change to the escapes on one side
// needs the matching change on the other.
const char* ReadArgument(const char* text, char* value, size_t size) {
  size_t used = 0;
  const auto put = [&](char c) {
    if (used + 1 < size) value[used++] = c;
  };
  const char* p = text;
  bool inQuotes = false;
  while (*p != 0 && (inQuotes || (*p != ' ' && *p != '\t'))) {
    if (*p == '\\') {
      size_t backslashes = 0;
      while (p[backslashes] == '\\') backslashes++;
      if (p[backslashes] == '"') {
        for (size_t i = 0; i < backslashes / 2; i++) put('\\');
        p += backslashes;
        // Three backslashes and a quote give one backslash and a literal quote; after an even
        // count the quote stays for the next round, which toggles grouping.
        if (backslashes % 2 == 1) {
          put('"');
          p++;
        }
      } else {
        for (size_t i = 0; i < backslashes; i++) put('\\');
        p += backslashes;
      }
      continue;
    }
    if (*p == '"') {
      if (inQuotes && p[1] == '"') {
        put('"');
        p += 2;
      } else {
        inQuotes = !inQuotes;
        p++;
      }
      continue;
    }
    put(*p);
    p++;
  }
  if (size > 0) value[used] = 0;
  return p;
}

int SplitArguments(const char* text, char* buffer, size_t bufferSize, char** arguments, int maxArguments) {
  if (bufferSize == 0) return 0;
  size_t used = 0;
  int count = 0;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0) break;
    char* start = buffer + used;
    p = ReadArgument(p, start, bufferSize - used);
    if (count < maxArguments) arguments[count++] = start;
    used += std::strlen(start);
    // In a full buffer used stays on the last terminator, so later arguments become empty strings
    // there and the size passed on never reaches zero.
    if (used + 1 < bufferSize) used++;  // past the terminator
  }
  return count;
}

bool AppendQuotedArgument(char* line, size_t size, const char* argument) {
  const size_t start = std::strlen(line);
  size_t used = start;
  bool fits = true;
  const auto put = [&](char c) {
    if (used + 1 < size)
      line[used++] = c;
    else
      fits = false;
  };
  if (used > 0) put(' ');
  // An empty argument needs quotes, or splitting would lose it.
  const bool plain = argument[0] != 0 && std::strpbrk(argument, " \t\"") == nullptr;
  if (plain) {
    for (const char* p = argument; *p != 0; p++) put(*p);
  } else {
    put('"');
    for (const char* p = argument;; p++) {
      size_t backslashes = 0;
      while (p[backslashes] == '\\') backslashes++;
      p += backslashes;
      if (*p == 0) {
        // Before the closing quote every backslash is doubled.
        for (size_t i = 0; i < 2 * backslashes; i++) put('\\');
        break;
      }
      if (*p == '"') {
        // One backslash before a quote becomes three, which ReadArgument halves back to one plus
        // the literal quote.
        for (size_t i = 0; i < 2 * backslashes + 1; i++) put('\\');
      } else {
        for (size_t i = 0; i < backslashes; i++) put('\\');
      }
      put(*p);
    }
    put('"');
  }
  if (!fits) {
    // put has overwritten the old terminator, so cutting at start restores line.
    line[start] = 0;
    return false;
  }
  line[used] = 0;
  return true;
}
