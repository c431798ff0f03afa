// CRC-32 (reflected, polynomial 0xEDB88320) without final inversion: callers
// start at 0xFFFFFFFF and compare the complement with the stored value.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds the 256-entry table; Crc32Update also builds it when it finds it
// empty, so calling this first only moves the work.
void InitCrc32Table();
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// The way the CRC is computed; all give the same values. The best one for
// the processor is chosen on the first use; tests force each in turn.
enum Crc32Implementation { CRC32_BEST, CRC32_SLICING, CRC32_FOLDING };
void SetCrc32Implementation(Crc32Implementation implementation);
// The 16-bit check of a block header: the low half of the complemented CRC.
inline uint16_t HeaderCheck(const void* data, size_t size) {
  return static_cast<uint16_t>(~Crc32Update(0xFFFFFFFFu, data, size));
}
