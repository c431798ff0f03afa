// AES-128 CBC decryption with the x86 AES instructions.
//
// The round keys are already in the form the instructions expect (middle
// keys through InvMixColumns, bytes in state order), so both paths share one
// key schedule. CBC decryption has no dependency between blocks except the
// XOR with the previous ciphertext, so four blocks run through the rounds
// side by side to hide the instruction latency.
//
// Built with a target attribute instead of global -m flags (see sha1_hw.cpp).
#include "crypt/aes_block.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#if defined(__i386__)
#define OSTREL_AES_TARGET __attribute__((target("aes,sse4.1"), force_align_arg_pointer))
#else
#define OSTREL_AES_TARGET __attribute__((target("aes,sse4.1")))
#endif

bool AesHardwareBuilt() { return true; }

OSTREL_AES_TARGET
void AesDecryptCbcHardware(const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE],
                           uint8_t chain[AES_BLOCK_SIZE], const uint8_t* in, uint8_t* out,
                           size_t blocks) {
  __m128i k[AES_ROUNDS + 1];
  for (int r = 0; r <= AES_ROUNDS; r++) {
    k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
  }
  __m128i iv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));

  // Every group loads all its ciphertext before it stores any plaintext, and
  // later groups read only bytes not yet written: in-place is safe.
  for (; blocks >= 4; blocks -= 4, in += 64, out += 64) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
    __m128i x0 = _mm_xor_si128(c0, k[AES_ROUNDS]);
    __m128i x1 = _mm_xor_si128(c1, k[AES_ROUNDS]);
    __m128i x2 = _mm_xor_si128(c2, k[AES_ROUNDS]);
    __m128i x3 = _mm_xor_si128(c3, k[AES_ROUNDS]);
    for (int r = AES_ROUNDS - 1; r >= 1; r--) {
      x0 = _mm_aesdec_si128(x0, k[r]);
      x1 = _mm_aesdec_si128(x1, k[r]);
      x2 = _mm_aesdec_si128(x2, k[r]);
      x3 = _mm_aesdec_si128(x3, k[r]);
    }
    x0 = _mm_xor_si128(_mm_aesdeclast_si128(x0, k[0]), iv);
    x1 = _mm_xor_si128(_mm_aesdeclast_si128(x1, k[0]), c0);
    x2 = _mm_xor_si128(_mm_aesdeclast_si128(x2, k[0]), c1);
    x3 = _mm_xor_si128(_mm_aesdeclast_si128(x3, k[0]), c2);
    iv = c3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), x1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), x2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), x3);
  }
  for (; blocks > 0; blocks--, in += 16, out += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i x = _mm_xor_si128(c, k[AES_ROUNDS]);
    for (int r = AES_ROUNDS - 1; r >= 1; r--) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_xor_si128(_mm_aesdeclast_si128(x, k[0]), iv);
    iv = c;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), iv);

  // The key registers were spilled to this frame.
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r <= AES_ROUNDS; r++) k[r] = zero;
  __asm__ __volatile__("" : : "r"(k) : "memory");
}

#else

bool AesHardwareBuilt() { return false; }

void AesDecryptCbcHardware(const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE],
                           uint8_t chain[AES_BLOCK_SIZE], const uint8_t* in, uint8_t* out,
                           size_t blocks) {
  AesDecryptCbcPortable(roundKeys, chain, in, out, blocks);
}

#endif
