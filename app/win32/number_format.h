// Numbers as the user reads them in the dialogs: digits in groups of three
// with the user's thousands separator.
#pragma once

#include <cstdint>

// The text of a number, with its terminator: the largest 64-bit sizes of
// files (19 digits) fit ungrouped.
constexpr int NUMBER_TEXT_SIZE = 20;

// Writes number grouped in threes (no decimals) into text, which holds
// NUMBER_TEXT_SIZE bytes. A number whose grouped text would not fit is
// written with its bare digits.
void FormatNumber(uint64_t number, char* text);
