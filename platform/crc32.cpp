// The CRC-32 of every header and every extracted byte.
//
// Entry i of the table is i shifted right eight times, each time XORed with
// the polynomial when the bit shifted out was 1. On top of that table the
// update runs slicing-by-8 with seven derived tables, so that the check keeps
// up with stored copies; the result is the same bit for bit.
#include "platform/crc32.h"

#include <cstring>

namespace {

uint32_t g_Crc32Table[8][256];

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian hosts only (x86 on both platforms)
}

}  // namespace

void InitCrc32Table() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    g_Crc32Table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (int k = 1; k < 8; k++)
      g_Crc32Table[k][i] = (g_Crc32Table[k - 1][i] >> 8) ^ g_Crc32Table[0][g_Crc32Table[k - 1][i] & 0xFF];
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  if (g_Crc32Table[0][1] == 0) InitCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint32_t (*t)[256] = g_Crc32Table;
  for (; size >= 8; size -= 8, p += 8) {
    const uint32_t a = Load32(p) ^ crc;
    const uint32_t b = Load32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; size > 0; size--, p++) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}
