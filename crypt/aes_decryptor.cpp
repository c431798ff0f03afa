// AES-128 decryption: the process-wide tables, the key schedule of the
// equivalent inverse cipher, and the portable table-driven CBC routine.
//
// Tables are computed from GF(2^8) arithmetic at the first construction of a
// decryptor rather than carried as data; their values are those of FIPS-197.
// Words are columns of the state read big-endian: byte 0 of a column is the
// most significant byte of its word.
#include "crypt/aes_decryptor.h"

#include <cstring>

#include "crypt/aes_block.h"
#include "platform/cpu_features.h"
#include "crypt/secure_zero.h"

namespace {

uint8_t g_Sbox[256];         // forward S-box: key expansion only
uint8_t g_InvSbox[256];
uint8_t g_RoundConstants[30];
uint32_t g_InvRound[4][256];  // inverse S-box and InvMixColumns, per byte position
uint32_t g_InvMixKey[4][256]; // InvMixColumns alone, for round-key bytes

AesCbcFunction g_AesCbc = nullptr;
AesImplementation g_AesImpl = AES_IMPL_PORTABLE;

inline uint8_t Rol8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }
inline uint32_t Ror32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void ComputeTables() {
  // Log and antilog tables of GF(2^8) mod 0x11B with generator 3.
  uint8_t antilog[256];
  uint8_t log[256];
  uint8_t x = 1;
  for (int i = 0; i < 256; i++) {
    antilog[i] = x;
    x = uint8_t(x ^ (x << 1) ^ ((x & 0x80) ? 0x1B : 0));  // x *= 3
  }
  log[0] = 0;
  for (int i = 0; i < 255; i++) log[antilog[i]] = uint8_t(i);

  auto mul = [&](uint8_t a, uint8_t b) -> uint8_t {
    if (a == 0 || b == 0) return 0;
    return antilog[(log[a] + log[b]) % 255];
  };
  auto inverse = [&](uint8_t a) -> uint8_t { return a == 0 ? 0 : antilog[(255 - log[a]) % 255]; };

  uint8_t rc = 1;
  for (int i = 0; i < 30; i++) {
    g_RoundConstants[i] = rc;
    rc = uint8_t((rc << 1) ^ ((rc & 0x80) ? 0x1B : 0));
  }

  for (int i = 0; i < 256; i++) {
    const uint8_t b = inverse(uint8_t(i));
    g_Sbox[i] = uint8_t(b ^ Rol8(b, 1) ^ Rol8(b, 2) ^ Rol8(b, 3) ^ Rol8(b, 4) ^ 0x63);
    const uint8_t s = uint8_t(i);
    g_InvSbox[i] = inverse(uint8_t(Rol8(s, 1) ^ Rol8(s, 3) ^ Rol8(s, 6) ^ 0x05));
  }

  for (int i = 0; i < 256; i++) {
    const uint8_t s = g_InvSbox[i];
    const uint32_t round = (uint32_t(mul(s, 0x0E)) << 24) | (uint32_t(mul(s, 0x09)) << 16) |
                           (uint32_t(mul(s, 0x0D)) << 8) | uint32_t(mul(s, 0x0B));
    const uint8_t k = uint8_t(i);
    const uint32_t key = (uint32_t(mul(k, 0x0E)) << 24) | (uint32_t(mul(k, 0x09)) << 16) |
                         (uint32_t(mul(k, 0x0D)) << 8) | uint32_t(mul(k, 0x0B));
    for (int t = 0; t < 4; t++) {
      g_InvRound[t][i] = t == 0 ? round : Ror32(round, 8 * t);
      g_InvMixKey[t][i] = t == 0 ? key : Ror32(key, 8 * t);
    }
  }
}

// Entry 0 of the S-box is 0x63 once computed, 0 before.
void EnsureTables() {
  if (g_Sbox[0] == 0) ComputeTables();
}

AesImplementation ResolveAuto() {
  return AesHardwareAvailable() ? AES_IMPL_HARDWARE : AES_IMPL_PORTABLE;
}

void SelectAes(AesImplementation impl) {
  g_AesImpl = impl;
  g_AesCbc = impl == AES_IMPL_HARDWARE ? AesDecryptCbcHardware : AesDecryptCbcPortable;
}

inline uint32_t InvMixKeyWord(uint32_t w) {
  return g_InvMixKey[0][w >> 24] ^ g_InvMixKey[1][(w >> 16) & 0xFF] ^
         g_InvMixKey[2][(w >> 8) & 0xFF] ^ g_InvMixKey[3][w & 0xFF];
}

}  // namespace

const uint8_t* AesForwardSbox() {
  EnsureTables();
  return g_Sbox;
}

void AesExpandKey(const uint8_t* key, uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE]) {
  EnsureTables();
  uint32_t w[4 * (AES_ROUNDS + 1)];
  for (int i = 0; i < 4; i++) w[i] = LoadBe32(key + 4 * i);
  for (int i = 4; i < 4 * (AES_ROUNDS + 1); i++) {
    uint32_t temp = w[i - 1];
    if (i % 4 == 0) {
      temp = (temp << 8) | (temp >> 24);  // RotWord
      temp = (uint32_t(g_Sbox[temp >> 24]) << 24) | (uint32_t(g_Sbox[(temp >> 16) & 0xFF]) << 16) |
             (uint32_t(g_Sbox[(temp >> 8) & 0xFF]) << 8) | uint32_t(g_Sbox[temp & 0xFF]);
      temp ^= uint32_t(g_RoundConstants[i / 4 - 1]) << 24;
    }
    w[i] = w[i - 4] ^ temp;
  }
  for (int r = 0; r <= AES_ROUNDS; r++) {
    for (int c = 0; c < 4; c++) StoreBe32(roundKeys[r] + 4 * c, w[4 * r + c]);
  }
  SecureZero(w, sizeof(w));
}

void AesDecryptCbcPortable(const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE],
                           uint8_t chain[AES_BLOCK_SIZE], const uint8_t* in, uint8_t* out,
                           size_t blocks) {
  uint32_t rk[4 * (AES_ROUNDS + 1)];
  for (int r = 0; r <= AES_ROUNDS; r++) {
    for (int c = 0; c < 4; c++) rk[4 * r + c] = LoadBe32(roundKeys[r] + 4 * c);
  }
  uint32_t iv[4];
  for (int c = 0; c < 4; c++) iv[c] = LoadBe32(chain + 4 * c);

  const uint32_t(*T)[256] = g_InvRound;
  for (size_t n = 0; n < blocks; n++, in += AES_BLOCK_SIZE, out += AES_BLOCK_SIZE) {
    const uint32_t c0 = LoadBe32(in), c1 = LoadBe32(in + 4), c2 = LoadBe32(in + 8),
                   c3 = LoadBe32(in + 12);
    const uint32_t* k = rk + 4 * AES_ROUNDS;
    uint32_t s0 = c0 ^ k[0], s1 = c1 ^ k[1], s2 = c2 ^ k[2], s3 = c3 ^ k[3];
    for (int r = AES_ROUNDS - 1; r >= 1; r--) {
      k = rk + 4 * r;
      // Inverse row shift: output column c takes row i from column c - i.
      const uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^
                          T[3][s1 & 0xFF] ^ k[0];
      const uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^
                          T[3][s2 & 0xFF] ^ k[1];
      const uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^
                          T[3][s3 & 0xFF] ^ k[2];
      const uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^
                          T[3][s0 & 0xFF] ^ k[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    const uint8_t* S = g_InvSbox;
    auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d) -> uint32_t {
      return (uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 0xFF]) << 16) |
             (uint32_t(S[(c >> 8) & 0xFF]) << 8) | uint32_t(S[d & 0xFF]);
    };
    const uint32_t p0 = last(s0, s3, s2, s1) ^ rk[0] ^ iv[0];
    const uint32_t p1 = last(s1, s0, s3, s2) ^ rk[1] ^ iv[1];
    const uint32_t p2 = last(s2, s1, s0, s3) ^ rk[2] ^ iv[2];
    const uint32_t p3 = last(s3, s2, s1, s0) ^ rk[3] ^ iv[3];
    // The ciphertext was read into c0..c3 before anything is written, so
    // decrypting in place works.
    iv[0] = c0;
    iv[1] = c1;
    iv[2] = c2;
    iv[3] = c3;
    StoreBe32(out, p0);
    StoreBe32(out + 4, p1);
    StoreBe32(out + 8, p2);
    StoreBe32(out + 12, p3);
  }
  for (int c = 0; c < 4; c++) StoreBe32(chain + 4 * c, iv[c]);
  SecureZero(rk, sizeof(rk));
}

AesDecryptor::AesDecryptor() {
  EnsureTables();
  if (g_AesCbc == nullptr) SelectAes(ResolveAuto());
  std::memset(ChainVector, 0, sizeof(ChainVector));
  std::memset(RoundKeys, 0, sizeof(RoundKeys));
}

AesDecryptor::~AesDecryptor() { Wipe(); }

void AesDecryptor::Wipe() {
  SecureZero(ChainVector, sizeof(ChainVector));
  SecureZero(RoundKeys, sizeof(RoundKeys));
}

void AesDecryptor::AesInit(const uint8_t* key, const uint8_t* initVector) {
  AesExpandKey(key, RoundKeys);
  // The equivalent inverse cipher: the middle round keys pass through
  // InvMixColumns so that each inverse round is one table step plus a key.
  for (int r = 1; r < AES_ROUNDS; r++) {
    for (int c = 0; c < 4; c++) {
      StoreBe32(RoundKeys[r] + 4 * c, InvMixKeyWord(LoadBe32(RoundKeys[r] + 4 * c)));
    }
  }
  std::memcpy(ChainVector, initVector, AES_BLOCK_SIZE);
}

int AesDecryptor::AesDecryptCbc(const uint8_t* input, int32_t length, uint8_t* output) {
  if (input == nullptr || length <= 0) return 0;
  const size_t blocks = size_t(length) / AES_BLOCK_SIZE;
  if (blocks == 0) return 0;
  g_AesCbc(RoundKeys, ChainVector, input, output, blocks);
  return int(blocks * AES_BLOCK_SIZE);
}

bool AesHardwareAvailable() { return GetCpuFeatures().Aes && AesHardwareBuilt(); }

bool SetAesImplementation(AesImplementation impl) {
  if (impl == AES_IMPL_AUTO) impl = ResolveAuto();
  if (impl == AES_IMPL_HARDWARE && !AesHardwareAvailable()) return false;
  SelectAes(impl);
  return true;
}

AesImplementation CurrentAesImplementation() {
  if (g_AesCbc == nullptr) SelectAes(ResolveAuto());
  return g_AesImpl;
}
