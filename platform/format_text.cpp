#include "platform/format_text.h"

void FormatTextArgs(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatText(buffer, size, format, args);
  va_end(args);
}
