// AES-128 decryption in cipher block chaining mode.
//
// The archive encrypts entry data and block headers with AES-128 in CBC. The
// chaining vector lives inside the decryptor and persists from one call to
// the next, so a stream decrypted in pieces of whole 16-byte blocks gives the
// same bytes as one call over the whole. Input and output may be the same
// buffer: each ciphertext block is saved as the next chaining vector before
// its plaintext is written.
//
// The round tables are computed at run time, once per process, at the first
// construction of a decryptor. Beside the portable table-driven rounds there
// is a path using the processor's AES instructions, chosen once (cpuid); both
// give identical bytes.
#pragma once

#include <cstdint>

constexpr int AES_BLOCK_SIZE = 16;
constexpr int AES_KEY_SIZE = 16;
constexpr int AES_ROUNDS = 10;

class AesDecryptor {
 public:
  // Computes the process-wide tables if they have not been computed yet.
  AesDecryptor();
  // Key material must not outlive its holder in memory.
  ~AesDecryptor();

  // Expands the key into the round keys of the equivalent inverse cipher and
  // starts a new chain at the initialisation vector.
  void AesInit(const uint8_t* key, const uint8_t* initVector);

  // Decrypts length / 16 whole blocks (rounded down) from input to output,
  // continuing the chain of the previous call. A trailing part under 16
  // bytes is neither read nor written. Returns the number of bytes decrypted;
  // 0 with no change for a null input or a length <= 0.
  int AesDecryptCbc(const uint8_t* input, int32_t length, uint8_t* output);

  // Zeroes the round keys and the chaining vector.
  void Wipe();

  // The ciphertext block preceding the next block to decrypt.
  uint8_t ChainVector[AES_BLOCK_SIZE];
  // Round keys 0..10; 1..9 already passed through InvMixColumns. No
  // alignment is assumed (both routines load unaligned), so a decryptor may
  // live in any heap block.
  uint8_t RoundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE];
};

// Which block routine the decryptors use. AES_IMPL_AUTO picks the
// instruction path when the processor has it; tests force each variant.
enum AesImplementation { AES_IMPL_AUTO = 0, AES_IMPL_PORTABLE = 1, AES_IMPL_HARDWARE = 2 };

// Sets the routine; returns false (and keeps the current one) when
// AES_IMPL_HARDWARE is asked for on a processor or build without it.
bool SetAesImplementation(AesImplementation impl);
// True when the processor and the build offer the AES instructions.
bool AesHardwareAvailable();
// The routine in use now (never AES_IMPL_AUTO).
AesImplementation CurrentAesImplementation();

// The forward S-box and the key expansion, shared with the writing side's
// encryptor, which must expand keys exactly as the decryptor does.
const uint8_t* AesForwardSbox();
// FIPS-197 key expansion for a 128-bit key into 11 round keys.
void AesExpandKey(const uint8_t* key, uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE]);
