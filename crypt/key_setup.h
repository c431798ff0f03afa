// Password keys: the AES-128 key and initialisation vector of an encrypted
// entry or block header, derived from the password and an optional 8-byte
// salt by 262144 rounds of SHA-1, and the in-place decryption that uses them.
//
// Derivation is expensive (over half a million SHA-1 updates), and a solid
// or many-entry archive asks for the same key over and over, so the last
// four derivations are kept in a process-wide cache keyed by password, salt
// and the SHA-1 switch. The cache holds key material: WipeKeyCache clears it
// at process end.
#pragma once

#include <cstdint>

#include "crypt/aes_decryptor.h"

constexpr int CRYPT_SALT_SIZE = 8;
// Password texts, terminator included: at most 127 characters.
constexpr int CRYPT_PASSWORD_SIZE = 128;
constexpr uint32_t KEY_HASH_ROUNDS = 0x40000;
constexpr uint32_t IV_SAMPLE_INTERVAL = 0x4000;

// The key of one stream or of the archive's headers, with its CBC chain.
// Without a completed SetupKey it holds no usable key (all zero).
struct DecryptState {
  DecryptState();
  ~DecryptState();  // zeroes the key material
  DecryptState(const DecryptState&) = delete;
  DecryptState& operator=(const DecryptState&) = delete;

  AesDecryptor Decryptor;
  uint8_t Key[AES_KEY_SIZE];
  uint8_t InitVector[AES_BLOCK_SIZE];
};

// Derives (or finds in the cache) the key and initialisation vector for
// password and salt, and restarts the state's chain at that vector.
//   password      8-bit ANSI text, at most 127 characters used; null or ""
//                 derives nothing
//   salt          8 bytes, or null when the entry has none
//   preserveInput the SHA-1 switch: true from unpack version 36 on
//   legacyVersion true for unpack versions below 29: nothing is derived
// With an empty password or legacyVersion the state is left exactly as it was.
void SetupKey(DecryptState& state, const char* password, const uint8_t* salt, bool preserveInput,
              bool legacyVersion);

// Decrypts the whole 16-byte blocks of buffer in place, continuing the chain
// of the previous call; a trailing part under 16 bytes is untouched. Returns
// the number of bytes decrypted.
int DecryptBlocks(DecryptState& state, uint8_t* buffer, int length);

// The derivation itself (cache lookup and store included), for callers that
// need the key bytes rather than a decryptor: the writing side's encryptor.
// password must be non-empty.
void DeriveKey(const char* password, const uint8_t* salt, bool preserveInput,
               uint8_t key[AES_KEY_SIZE], uint8_t initVector[AES_BLOCK_SIZE]);

// Zeroes every cache entry (passwords and keys). For process end; the cache
// works again afterwards, starting empty.
void WipeKeyCache();

// How many derivations actually ran hashing (cache misses) since the
// process started; lets tests and diagnostics tell a cache hit from a miss.
uint32_t KeyDerivationCount();
