// The compact Unicode form of an entry name, the inverse of the reader's
// DecodeUnicodeName.
//
// The name field of an entry with a Unicode name holds the 8-bit (OEM) name,
// a zero byte and this encoding: a high byte, then 2-bit commands packed four
// to a flag byte, each followed by its operands. A command either gives one
// UTF-16 unit (as a low byte, as a low byte under the high byte, or in full)
// or copies a run of units from the 8-bit name at the same positions, plainly
// or with a constant correction under the high byte. Most names are largely
// ASCII, and there the runs make the Unicode form cost a few bytes more than
// the 8-bit name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base_types.h"

// Appends the encoding of wide (units UTF-16 units, no terminator needed)
// against the 8-bit name (nameSize bytes, no zero byte inside) to out.
void EncodeUnicodeName(const uint8_t* name, size_t nameSize, const WideChar* wide, size_t units,
                       std::vector<uint8_t>& out);
