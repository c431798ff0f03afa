// AES-128 CBC encryption for the writing side.
//
// The forward cipher uses four 256-entry round tables built once from the
// S-box the decryptor computes, and, where the processor has them, the AES
// instructions (target attribute; pack/ is built for Linux only). CBC
// encryption is sequential, so the instruction path runs one block at a
// time.
#include "pack/aes_encrypt.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/cpu_features.h"
#include "crypt/secure_zero.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_HAVE_AES_ENCRYPT_HW 1
#else
#define OSTREL_HAVE_AES_ENCRYPT_HW 0
#endif

namespace {

// Table t is table 0 with each word rotated right by 8 * t bits, so a state byte taken from row t
// adds its mixed column in the right byte order.
uint32_t g_EncRound[4][256];
uint8_t g_Sbox[256];
bool g_TablesReady = false;

using EncryptFunction = void (*)(const uint8_t rk[AES_ROUNDS + 1][AES_BLOCK_SIZE], uint8_t chain[16],
                                 const uint8_t* in, uint8_t* out, size_t blocks);
// Shared by every encryptor and null until SetAesEncryptImplementation succeeds. The AesEncryptor
// constructor sees to that, so EncryptCbc calls it without a check.
EncryptFunction g_Encrypt = nullptr;

// n must be 1 to 31: with n = 0 the left shift would be by 32, which is undefined. BuildTables
// therefore copies table 0 without calling this.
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

// Multiplies by two in the AES field: a bit shifted out of the top is folded back as 0x1B. So 0x63
// gives 0xC6, while 0x80 gives 0x1B.
inline uint8_t Double(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

void BuildTables() {
  if (g_TablesReady) return;
  std::memcpy(g_Sbox, AesForwardSbox(), 256);
  for (int i = 0; i < 256; i++) {
    // S-box followed by MixColumns: the column (2s, s, s, 3s).
    const uint8_t s = g_Sbox[i];
    // For i = 0 the S-box gives s = 0x63, so s2 = 0xC6, s3 = 0xA5 and the word is 0xC66363A5;
    // table 1 then holds 0xA5C66363.
    const uint8_t s2 = Double(s);
    const uint8_t s3 = uint8_t(s2 ^ s);
    const uint32_t word = (uint32_t(s2) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | s3;
    for (int t = 0; t < 4; t++) g_EncRound[t][i] = t == 0 ? word : Ror32(word, 8 * t);
  }
  g_TablesReady = true;
}

// Needs BuildTables to have run. Each block is loaded completely before its ciphertext is stored,
// so in and out may be the same buffer. The last ciphertext block goes back into chain, which is
// how a later call continues where this one stopped.
void EncryptPortable(const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE], uint8_t chain[16],
                     const uint8_t* in, uint8_t* out, size_t blocks) {
  uint32_t rk[4 * (AES_ROUNDS + 1)];
  for (int r = 0; r <= AES_ROUNDS; r++) {
    for (int c = 0; c < 4; c++) rk[4 * r + c] = LoadBe32(roundKeys[r] + 4 * c);
  }
  uint32_t v[4];
  for (int c = 0; c < 4; c++) v[c] = LoadBe32(chain + 4 * c);
  const uint32_t(*T)[256] = g_EncRound;
  for (size_t n = 0; n < blocks; n++, in += 16, out += 16) {
    // CBC: the plaintext is mixed with the previous ciphertext first.
    uint32_t s0 = LoadBe32(in) ^ v[0] ^ rk[0], s1 = LoadBe32(in + 4) ^ v[1] ^ rk[1],
             s2 = LoadBe32(in + 8) ^ v[2] ^ rk[2], s3 = LoadBe32(in + 12) ^ v[3] ^ rk[3];
    // The loop stops one round short, because the final AES round has no MixColumns and so cannot
    // use these tables.
    for (int r = 1; r < AES_ROUNDS; r++) {
      const uint32_t* k = rk + 4 * r;
      // Row shift: output column c takes row i from column c + i.
      const uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^
                          T[3][s3 & 0xFF] ^ k[0];
      const uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^
                          T[3][s0 & 0xFF] ^ k[1];
      const uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^
                          T[3][s1 & 0xFF] ^ k[2];
      const uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^
                          T[3][s2 & 0xFF] ^ k[3];
      // Each of the four sums reads all four old words, so the state may only be replaced once the
      // last of them is computed.
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    const uint8_t* S = g_Sbox;
    // The final round: the same row shift as above, but with plain S-box bytes in place of the
    // mixed columns.
    auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d) -> uint32_t {
      return (uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 0xFF]) << 16) |
             (uint32_t(S[(c >> 8) & 0xFF]) << 8) | uint32_t(S[d & 0xFF]);
    };
    const uint32_t* k = rk + 4 * AES_ROUNDS;
    v[0] = last(s0, s1, s2, s3) ^ k[0];
    v[1] = last(s1, s2, s3, s0) ^ k[1];
    v[2] = last(s2, s3, s0, s1) ^ k[2];
    v[3] = last(s3, s0, s1, s2) ^ k[3];
    for (int c = 0; c < 4; c++) StoreBe32(out + 4 * c, v[c]);
  }
  for (int c = 0; c < 4; c++) StoreBe32(chain + 4 * c, v[c]);
  SecureZero(rk, sizeof(rk));
}

#if OSTREL_HAVE_AES_ENCRYPT_HW
// The attribute enables the instructions for this function alone, so it must only be reached once
// the processor check has passed; SetAesEncryptImplementation makes that check before selecting
// it.
__attribute__((target("aes,sse4.1"))) void EncryptHardware(
    const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE], uint8_t chain[16], const uint8_t* in,
    uint8_t* out, size_t blocks) {
  __m128i k[AES_ROUNDS + 1];
  for (int r = 0; r <= AES_ROUNDS; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  for (size_t n = 0; n < blocks; n++, in += 16, out += 16) {
    // The instructions take the state in memory byte order, so unlike the portable routine nothing
    // is swapped to big-endian words.
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), v);
    x = _mm_xor_si128(x, k[0]);
    for (int r = 1; r < AES_ROUNDS; r++) x = _mm_aesenc_si128(x, k[r]);
    v = _mm_aesenclast_si128(x, k[AES_ROUNDS]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), v);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r <= AES_ROUNDS; r++) k[r] = zero;
  // The empty assembly statement claims to read k through its address. Without it the zeroing
  // above could be dropped as stores that nobody reads.
  __asm__ __volatile__("" : : "r"(k) : "memory");
}
#endif

bool EncryptHardwareAvailable() { return OSTREL_HAVE_AES_ENCRYPT_HW && GetCpuFeatures().Aes; }

void SelectEncrypt(AesImplementation impl) {
#if OSTREL_HAVE_AES_ENCRYPT_HW
  if (impl == AES_IMPL_HARDWARE) {
    g_Encrypt = EncryptHardware;
    return;
  }
#endif
  (void)impl;
  g_Encrypt = EncryptPortable;
}

}  // namespace

bool SetAesEncryptImplementation(AesImplementation impl) {
  if (impl == AES_IMPL_AUTO) impl = EncryptHardwareAvailable() ? AES_IMPL_HARDWARE : AES_IMPL_PORTABLE;
  // A refused request leaves the routine chosen earlier in place.
  if (impl == AES_IMPL_HARDWARE && !EncryptHardwareAvailable()) return false;
  SelectEncrypt(impl);
  return true;
}

AesEncryptor::AesEncryptor() {
  // The tables are built even when the instructions will be used, so a later switch to the
  // portable routine finds them ready.
  BuildTables();
  // Only an unset pointer is filled in, so a routine forced beforehand stays in force for new
  // encryptors.
  if (g_Encrypt == nullptr) SetAesEncryptImplementation(AES_IMPL_AUTO);
  std::memset(ChainVector, 0, sizeof(ChainVector));
  std::memset(RoundKeys, 0, sizeof(RoundKeys));
}

AesEncryptor::~AesEncryptor() {
  SecureZero(ChainVector, sizeof(ChainVector));
  SecureZero(RoundKeys, sizeof(RoundKeys));
}

void AesEncryptor::Init(const uint8_t key[AES_KEY_SIZE], const uint8_t initVector[AES_BLOCK_SIZE]) {
  AesExpandKey(key, RoundKeys);
  std::memcpy(ChainVector, initVector, AES_BLOCK_SIZE);
}

size_t AesEncryptor::EncryptCbc(const uint8_t* input, size_t length, uint8_t* output) {
  // A trailing partial block is neither encrypted nor copied: 40 bytes give 2 blocks and a return
  // value of 32.
  const size_t blocks = length / AES_BLOCK_SIZE;
  if (input == nullptr || blocks == 0) return 0;
  g_Encrypt(RoundKeys, ChainVector, input, output, blocks);
  return blocks * AES_BLOCK_SIZE;
}

size_t AesEncryptor::EncryptPadded(uint8_t* buffer, size_t length) {
  // A length of 20 becomes 32, with 12 zero bytes added. Zero stays zero, so an empty buffer gains
  // no padding block and is not touched.
  const size_t padded = PaddedSize(length);
  if (padded == 0) return 0;
  std::memset(buffer + length, 0, padded - length);
  return EncryptCbc(buffer, padded, buffer);
}

void SetupEncryptKey(AesEncryptor& encryptor, const char* password, const uint8_t* salt, int version) {
  uint8_t key[AES_KEY_SIZE];
  uint8_t initVector[AES_BLOCK_SIZE];
  DeriveKey(password, salt, version >= 36, key, initVector);
  encryptor.Init(key, initVector);
  // Init has expanded the key and copied the vector by now, so the copies on the stack are no
  // longer needed.
  SecureZero(key, sizeof(key));
  SecureZero(initVector, sizeof(initVector));
}

bool (*g_SaltSource)(uint8_t salt[CRYPT_SALT_SIZE]) = SystemRandomSalt;

bool GenerateSalt(uint8_t salt[CRYPT_SALT_SIZE]) { return g_SaltSource(salt); }

bool SystemRandomSalt(uint8_t salt[CRYPT_SALT_SIZE]) {
  size_t have = 0;
  // A call may deliver fewer bytes than asked for, so the loop goes on behind what it has. An
  // interrupted call is repeated; any other failure leads to the device below.
  while (have < CRYPT_SALT_SIZE) {
    const ssize_t n = getrandom(salt + have, CRYPT_SALT_SIZE - have, 0);
    if (n > 0) {
      have += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (have == CRYPT_SALT_SIZE) return true;

  // Kernels or sandboxes without getrandom: the device gives the same bytes.
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Starts again from the first byte, overwriting whatever getrandom delivered.
  have = 0;
  while (have < CRYPT_SALT_SIZE) {
    const ssize_t n = read(fd, salt + have, CRYPT_SALT_SIZE - have);
    if (n > 0) {
      have += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  // On false the salt may be partly filled, so callers must not use it.
  return have == CRYPT_SALT_SIZE;
}
