// CRC-32 (reflected, polynomial 0xEDB88320) without final inversion: callers
// start at 0xFFFFFFFF and compare the complement with the stored value.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds the 256-entry table; Crc32Update also builds it when it finds it
// empty, so calling this first only moves the work.
void InitCrc32Table();
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
// The 16-bit check of a block header: the low half of the complemented CRC.
inline uint16_t HeaderCheck(const void* data, size_t size) {
  return static_cast<uint16_t>(~Crc32Update(0xFFFFFFFFu, data, size));
}
