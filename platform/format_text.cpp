/*
 * Text goes into a caller's buffer, through FormatText or digit by digit.
 */
#include "platform/format_text.h"

void FormatTextArgs(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatText(buffer, size, format, args);
  va_end(args);
}

void FormatDecimal(uint64_t value, char* buffer, size_t size) {
  if (size == 0) return;
  char digits[21];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Digits were collected lowest first, so a cut loses the low ones: 12345 with size 4 gives
  // "123".
  size_t used = 0;
  while (count > 0 && used + 1 < size) buffer[used++] = digits[--count];
  buffer[used] = 0;
}
