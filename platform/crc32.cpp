// The CRC-32 of every header and every extracted byte.
//
// Entry i of the table is i shifted right eight times, each time XORed with
// the polynomial when the bit shifted out was 1. Two ways over it give the
// same value bit for bit:
//  - slicing-by-8 with seven tables derived from that one, for any processor;
//  - folding with carry-less multiplication where the processor has it, so
//    that the check keeps up with a stored copy at disk speed.
// The choice is made once, on the first call.
#include "platform/crc32.h"

#include <cstring>

#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_CRC_FOLDING 1
#endif

namespace {

uint32_t g_Crc32Table[8][256];

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian hosts only (x86 on both platforms)
}

uint32_t Crc32Slicing(uint32_t crc, const uint8_t* p, size_t size) {
  const uint32_t(*t)[256] = g_Crc32Table;
  for (; size >= 8; size -= 8, p += 8) {
    const uint32_t a = Load32(p) ^ crc;
    const uint32_t b = Load32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; size > 0; size--, p++) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef OSTREL_CRC_FOLDING

// Folding works on 16-byte lanes of the bit-reflected message: a lane moved
// forward by D bits is its low half times x^(D+32) plus its high half times
// x^(D-32), each constant reduced modulo the polynomial, bit-reflected over
// 32 bits and shifted left by one (the shift that carry-less products of
// reflected operands need). Folding keeps the lane congruent to everything
// before it, so the last lane and the tail finish on the table.
constexpr uint64_t FOLD_512_LOW = 0x154442bd4;  // x^544
constexpr uint64_t FOLD_512_HIGH = 0x1c6e41596; // x^480
constexpr uint64_t FOLD_128_LOW = 0x1751997d0;  // x^160
constexpr uint64_t FOLD_128_HIGH = 0x0ccaa009e; // x^96

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t Crc32Folding(uint32_t crc, const uint8_t* p, size_t size) {
  if (size < 64) return Crc32Slicing(crc, p, size);
  const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(FOLD_512_HIGH), static_cast<long long>(FOLD_512_LOW));
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(FOLD_128_HIGH), static_cast<long long>(FOLD_128_LOW));
  // The running value enters as the first four bytes of the message.
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; size -= 64, p += 64) {
    x0 = Fold(x0, fold512, Load128(p));
    x1 = Fold(x1, fold512, Load128(p + 16));
    x2 = Fold(x2, fold512, Load128(p + 32));
    x3 = Fold(x3, fold512, Load128(p + 48));
  }
  x0 = Fold(x0, fold128, x1);
  x0 = Fold(x0, fold128, x2);
  x0 = Fold(x0, fold128, x3);
  for (; size >= 16; size -= 16, p += 16) x0 = Fold(x0, fold128, Load128(p));
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x0);
  return Crc32Slicing(Crc32Slicing(0, last, sizeof last), p, size);
}

#endif

using Crc32Function = uint32_t (*)(uint32_t, const uint8_t*, size_t);
Crc32Function g_Crc32 = nullptr;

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
  if (g_Crc32 == nullptr) SetCrc32Implementation(CRC32_BEST);
}

void SetCrc32Implementation(Crc32Implementation implementation) {
#ifdef OSTREL_CRC_FOLDING
  const bool folding = implementation == CRC32_FOLDING ||
                       (implementation == CRC32_BEST && GetCpuFeatures().Clmul);
  g_Crc32 = folding ? Crc32Folding : Crc32Slicing;
#else
  (void)implementation;
  g_Crc32 = Crc32Slicing;
#endif
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  if (g_Crc32Table[0][1] == 0) InitCrc32Table();
  return g_Crc32(crc, static_cast<const uint8_t*>(data), size);
}
