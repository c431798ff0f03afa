/*
 * Formats into a bounded buffer, cutting overlong text.
 */
#include <cstdio>

#include "platform/format_text.h"

void FormatText(char* buffer, size_t size, const char* format, va_list args) {
  // With size 0, even buffer[0] is out of bounds.
  if (size == 0) return;
  if (std::vsnprintf(buffer, size, format, args) < 0) buffer[0] = 0;
}
