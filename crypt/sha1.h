// SHA-1 (FIPS 180-4) with the two properties the password key set-up needs.
//
// 1. The digest is handed out as the five state words H0..H4, not as bytes;
//    the key set-up takes bytes out of those words low byte first.
// 2. Every call takes PreserveInput. When it is false the block transform
//    works in place on whole 64-byte blocks of the caller's data and leaves
//    them holding the last sixteen schedule words W[64..79], little-endian.
//    Keys of archives of unpack version 29 were derived that way, so the
//    behaviour is part of the result and reproduced bit for bit. With true,
//    the block is copied into a process-wide work area first and the
//    caller's data is never changed.
//
// The first bytes of every Sha1Update pass through the context's Buffer;
// only complete blocks from offset 64 - j on (j = bytes waiting) are
// transformed where they lie.
//
// Beside the portable transform there is one using the processor's SHA
// instructions, chosen once (cpuid). Both leave the same bytes behind.
#pragma once

#include <cstdint>

constexpr int SHA1_BLOCK_SIZE = 64;
constexpr int SHA1_DIGEST_WORDS = 5;

// A plain value: may be copied byte for byte at any point and the copy
// finished independently of the original.
struct Sha1Context {
  uint32_t State[SHA1_DIGEST_WORDS];
  uint32_t BitCount[2];  // low word, then high word
  uint8_t Buffer[SHA1_BLOCK_SIZE];
};

void Sha1Init(Sha1Context* context);
void Sha1Update(Sha1Context* context, uint8_t* data, uint32_t count, bool preserveInput);
void Sha1Final(Sha1Context* context, uint32_t digest[SHA1_DIGEST_WORDS], bool preserveInput);
void Sha1Transform(Sha1Context* context, uint8_t* block, bool preserveInput);

// Which block transform is used. SHA1_IMPL_AUTO picks the instruction path
// when the processor has it; tests force each variant.
enum Sha1Implementation { SHA1_IMPL_AUTO = 0, SHA1_IMPL_PORTABLE = 1, SHA1_IMPL_HARDWARE = 2 };

// Returns false (and keeps the current transform) when SHA1_IMPL_HARDWARE is
// asked for on a processor or build without it.
bool SetSha1Implementation(Sha1Implementation impl);
bool Sha1HardwareAvailable();
Sha1Implementation CurrentSha1Implementation();
