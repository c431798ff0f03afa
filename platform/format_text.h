// Message formatting with the "%s" and "%d" placeholders of the message
// table. The result is always terminated and cut to size - 1 characters.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

void FormatText(char* buffer, size_t size, const char* format, va_list args);
void FormatTextArgs(char* buffer, size_t size, const char* format, ...);
// The decimal digits of value, cut to size - 1 characters: the one 64-bit
// number format, since the Windows formatter has no 64-bit placeholder.
void FormatDecimal(uint64_t value, char* buffer, size_t size);
