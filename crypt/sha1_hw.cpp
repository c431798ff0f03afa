// SHA-1 block transform with the x86 SHA instructions.
//
// The instructions compute the message schedule four words at a time in
// four rotating registers: register k mod 4 holds W[4k..4k+3] (W[4k] in the
// highest lane) once group k is complete. The last four groups, 16 to 19,
// are W[64..79], exactly the words the in-place mode must leave in the
// block, so the in-place result costs four lane-reversed stores and no extra
// schedule work. Therefore the instruction path serves both PreserveInput
// modes and gives the same bytes as the portable transform.
//
// Compiled with a target attribute instead of global -m flags, so that the
// same file builds for 32-bit Windows and 64-bit Linux and the rest of the
// program runs on processors without the instructions.
#include "crypt/sha1_block.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

// 32-bit Windows keeps the stack 4-byte aligned; the vector spills of this
// function need 16.
#if defined(__i386__)
#define OSTREL_SHA_TARGET __attribute__((target("sha,sse4.1"), force_align_arg_pointer))
#else
#define OSTREL_SHA_TARGET __attribute__((target("sha,sse4.1")))
#endif

bool Sha1BlockHardwareBuilt() { return true; }

// Rounds 4g..4g+3 for a group that needs no more schedule work of its own.
// ecur collects e plus the group's words; eoth saves a for the next group.
#define SHA_GROUP(ecur, eoth, msg, func)               \
  ecur = _mm_sha1nexte_epu32(ecur, msg);               \
  eoth = abcd;                                         \
  abcd = _mm_sha1rnds4_epu32(abcd, ecur, func)

OSTREL_SHA_TARGET
void Sha1BlockHardware(uint32_t state[SHA1_DIGEST_WORDS], const uint8_t* in, uint8_t* out) {
  // Byte order within the register: big-endian words, word 0 in lane 3.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);

  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  const __m128i abcdSave = abcd;
  const __m128i eSave = e0;
  __m128i e1;

  __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 0)), byteSwap);
  __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), byteSwap);
  __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), byteSwap);
  __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)), byteSwap);

  // Group 0.
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  // Group 1.
  SHA_GROUP(e1, e0, m1, 0);
  m0 = _mm_sha1msg1_epu32(m0, m1);
  // Group 2.
  SHA_GROUP(e0, e1, m2, 0);
  m1 = _mm_sha1msg1_epu32(m1, m2);
  m0 = _mm_xor_si128(m0, m2);

  // Groups 3..16: group g finishes group g+1 (msg2), continues group g+2
  // (xor) and starts group g+3 (msg1). Registers named by g mod 4.
#define SHA_FULL(ecur, eoth, mg, mg1, mg2, mg3, func) \
  ecur = _mm_sha1nexte_epu32(ecur, mg);               \
  eoth = abcd;                                        \
  mg1 = _mm_sha1msg2_epu32(mg1, mg);                  \
  abcd = _mm_sha1rnds4_epu32(abcd, ecur, func);       \
  mg3 = _mm_sha1msg1_epu32(mg3, mg);                  \
  mg2 = _mm_xor_si128(mg2, mg)

  SHA_FULL(e1, e0, m3, m0, m1, m2, 0);  // 3
  SHA_FULL(e0, e1, m0, m1, m2, m3, 0);  // 4
  SHA_FULL(e1, e0, m1, m2, m3, m0, 1);  // 5
  SHA_FULL(e0, e1, m2, m3, m0, m1, 1);  // 6
  SHA_FULL(e1, e0, m3, m0, m1, m2, 1);  // 7
  SHA_FULL(e0, e1, m0, m1, m2, m3, 1);  // 8
  SHA_FULL(e1, e0, m1, m2, m3, m0, 1);  // 9
  SHA_FULL(e0, e1, m2, m3, m0, m1, 2);  // 10
  SHA_FULL(e1, e0, m3, m0, m1, m2, 2);  // 11
  SHA_FULL(e0, e1, m0, m1, m2, m3, 2);  // 12
  SHA_FULL(e1, e0, m1, m2, m3, m0, 2);  // 13
  SHA_FULL(e0, e1, m2, m3, m0, m1, 2);  // 14
  SHA_FULL(e1, e0, m3, m0, m1, m2, 3);  // 15
  SHA_FULL(e0, e1, m0, m1, m2, m3, 3);  // 16: starts group 19, the last
#undef SHA_FULL

  // Group 17: finishes group 18 and continues group 19.
  e1 = _mm_sha1nexte_epu32(e1, m1);
  e0 = abcd;
  m2 = _mm_sha1msg2_epu32(m2, m1);
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
  m3 = _mm_xor_si128(m3, m1);
  // Group 18: finishes group 19.
  e0 = _mm_sha1nexte_epu32(e0, m2);
  e1 = abcd;
  m3 = _mm_sha1msg2_epu32(m3, m2);
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
  // Group 19.
  SHA_GROUP(e1, e0, m3, 3);

  e0 = _mm_sha1nexte_epu32(e0, eSave);
  abcd = _mm_add_epi32(abcd, abcdSave);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));

  // m0..m3 hold W[64..79]; lane reversal puts W[64 + k] at bytes 4k..4k+3.
  if (out != nullptr) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 0), _mm_shuffle_epi32(m0, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi32(m1, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_shuffle_epi32(m2, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_shuffle_epi32(m3, 0x1B));
  }
}

#else

bool Sha1BlockHardwareBuilt() { return false; }

void Sha1BlockHardware(uint32_t state[SHA1_DIGEST_WORDS], const uint8_t* in, uint8_t* out) {
  Sha1BlockPortable(state, in, out);
}

#endif
