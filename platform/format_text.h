// Message formatting with the "%s" and "%d" placeholders of the message
// table. The result is always terminated and cut to size - 1 characters.
#pragma once

#include <cstdarg>
#include <cstddef>

void FormatText(char* buffer, size_t size, const char* format, va_list args);
void FormatTextArgs(char* buffer, size_t size, const char* format, ...);
