#include "platform/win32/win32_api.h"

#include "platform/format_text.h"

void FormatText(char* buffer, size_t size, const char* format, va_list args) {
  if (size == 0) return;
  // wvsprintfA writes at most 1024 bytes; format into a buffer of that size
  // and cut to the caller's.
  char full[1025];
  int n = wvsprintfA(full, format, args);
  if (n < 0) n = 0;
  full[n < 1024 ? n : 1024] = 0;
  lstrcpynA(buffer, full, static_cast<int>(size));
}
