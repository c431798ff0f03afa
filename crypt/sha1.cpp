// SHA-1 context handling and the portable block transform.
//
// The transform reads the 64-byte block, runs the 80 rounds on a 16-word
// circular schedule and, for the in-place mode, writes the schedule back
// over the block at the end. Writing it back once at the end leaves the
// same bytes as updating the block word by word during the rounds would
// (each word is overwritten only after its last use, and nothing else reads
// the block during the call): the block ends up holding W[64..79], word k at
// bytes 4k..4k+3, little-endian. The archive's version-29 keys depend on
// exactly those bytes.
#include "crypt/sha1.h"

#include <cstring>

#include "platform/cpu_features.h"
#include "crypt/secure_zero.h"
#include "crypt/sha1_block.h"

namespace {

// The block copy used by PreserveInput; its contents after a call are not
// part of any result. Process-wide, like the rest of the program's state:
// the program has one thread.
uint8_t g_Sha1WorkArea[SHA1_BLOCK_SIZE];

Sha1BlockFunction g_Sha1Block = nullptr;
Sha1Implementation g_Sha1Impl = SHA1_IMPL_PORTABLE;

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Schedule word t: the block's words for t < 16, else the FIPS recurrence,
// stored over the word it replaces in the 16-word ring.
inline uint32_t ScheduleWord(uint32_t* w, int t) {
  if (t < 16) return w[t];
  const uint32_t value = Rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
  w[t & 15] = value;
  return value;
}

// One round with the roles of a..e given by the argument order; callers
// rotate the names instead of moving five values every round.
#define SHA1_ROUND(a, b, c, d, e, f, k, t)                      \
  do {                                                          \
    (e) += Rol((a), 5) + (f) + (k) + ScheduleWord(w, (t));      \
    (b) = Rol((b), 30);                                         \
  } while (0)

#define SHA1_FIVE(f_of, k, t)                                          \
  do {                                                                 \
    SHA1_ROUND(a, b, c, d, e, f_of(b, c, d), k, (t));                  \
    SHA1_ROUND(e, a, b, c, d, f_of(a, b, c), k, (t) + 1);              \
    SHA1_ROUND(d, e, a, b, c, f_of(e, a, b), k, (t) + 2);              \
    SHA1_ROUND(c, d, e, a, b, f_of(d, e, a), k, (t) + 3);              \
    SHA1_ROUND(b, c, d, e, a, f_of(c, d, e), k, (t) + 4);              \
  } while (0)

#define SHA1_CH(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))

Sha1Implementation ResolveAuto() {
  return GetCpuFeatures().Sha && Sha1BlockHardwareBuilt() ? SHA1_IMPL_HARDWARE
                                                                 : SHA1_IMPL_PORTABLE;
}

void SelectSha1(Sha1Implementation impl) {
  g_Sha1Impl = impl;
  g_Sha1Block = impl == SHA1_IMPL_HARDWARE ? Sha1BlockHardware : Sha1BlockPortable;
}

}  // namespace

void Sha1BlockPortable(uint32_t state[SHA1_DIGEST_WORDS], const uint8_t* in, uint8_t* out) {
  uint32_t w[16];
  for (int t = 0; t < 16; t++) w[t] = LoadBe32(in + 4 * t);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 20; t += 5) SHA1_FIVE(SHA1_CH, 0x5A827999u, t);
  for (int t = 20; t < 40; t += 5) SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, t);
  for (int t = 40; t < 60; t += 5) SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, t);
  for (int t = 60; t < 80; t += 5) SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, t);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;

  // w[k] now holds W[64 + k].
  if (out != nullptr) {
    for (int k = 0; k < 16; k++) StoreLe32(out + 4 * k, w[k]);
  }
  SecureZero(w, sizeof(w));
}

void Sha1Init(Sha1Context* context) {
  context->State[0] = 0x67452301u;
  context->State[1] = 0xEFCDAB89u;
  context->State[2] = 0x98BADCFEu;
  context->State[3] = 0x10325476u;
  context->State[4] = 0xC3D2E1F0u;
  context->BitCount[0] = 0;
  context->BitCount[1] = 0;
}

void Sha1Transform(Sha1Context* context, uint8_t* block, bool preserveInput) {
  if (g_Sha1Block == nullptr) SelectSha1(ResolveAuto());
  // With PreserveInput the schedule lands in the work area (the copy the
  // rounds worked on); without it, over the block itself.
  g_Sha1Block(context->State, block, preserveInput ? g_Sha1WorkArea : block);
}

void Sha1Update(Sha1Context* context, uint8_t* data, uint32_t count, bool preserveInput) {
  const uint32_t waiting = (context->BitCount[0] >> 3) & 63;
  const uint32_t bits = count << 3;
  context->BitCount[0] += bits;
  if (context->BitCount[0] < bits) context->BitCount[1]++;
  context->BitCount[1] += count >> 29;

  // 64-bit sums: count may be close to 2^32.
  if (uint64_t(waiting) + count >= SHA1_BLOCK_SIZE) {
    const uint32_t head = SHA1_BLOCK_SIZE - waiting;
    std::memcpy(context->Buffer + waiting, data, head);
    Sha1Transform(context, context->Buffer, preserveInput);
    uint32_t i = head;
    for (; uint64_t(i) + SHA1_BLOCK_SIZE <= count; i += SHA1_BLOCK_SIZE) {
      Sha1Transform(context, data + i, preserveInput);
    }
    std::memcpy(context->Buffer, data + i, count - i);
  } else if (count != 0) {
    std::memcpy(context->Buffer + waiting, data, count);
  }
}

void Sha1Final(Sha1Context* context, uint32_t digest[SHA1_DIGEST_WORDS], bool preserveInput) {
  uint8_t countBytes[8];
  for (int i = 0; i < 4; i++) {
    countBytes[i] = uint8_t(context->BitCount[1] >> (24 - 8 * i));
    countBytes[4 + i] = uint8_t(context->BitCount[0] >> (24 - 8 * i));
  }
  // The padding comes from buffers of this function: no caller memory is
  // transformed in place here.
  uint8_t pad = 0x80;
  Sha1Update(context, &pad, 1, preserveInput);
  while (((context->BitCount[0] >> 3) & 63) != 56) {
    pad = 0;
    Sha1Update(context, &pad, 1, preserveInput);
  }
  Sha1Update(context, countBytes, 8, preserveInput);
  for (int i = 0; i < SHA1_DIGEST_WORDS; i++) digest[i] = context->State[i];

  SecureZero(context, sizeof(*context));
  SecureZero(countBytes, sizeof(countBytes));
  if (preserveInput) {
    // Overwrites the work area, which held the last message block, with
    // values derived from zeros. The compression also changes State, which
    // is cleared again so that a finished context holds zeros.
    Sha1Transform(context, context->Buffer, true);
    SecureZero(context->State, sizeof(context->State));
  }
}

bool Sha1HardwareAvailable() { return GetCpuFeatures().Sha && Sha1BlockHardwareBuilt(); }

bool SetSha1Implementation(Sha1Implementation impl) {
  if (impl == SHA1_IMPL_AUTO) impl = ResolveAuto();
  if (impl == SHA1_IMPL_HARDWARE && !Sha1HardwareAvailable()) return false;
  SelectSha1(impl);
  return true;
}

Sha1Implementation CurrentSha1Implementation() {
  if (g_Sha1Block == nullptr) SelectSha1(ResolveAuto());
  return g_Sha1Impl;
}
