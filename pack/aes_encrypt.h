// AES-128 encryption in CBC mode for the writing side: entry data and block
// headers of archives made with a password.
//
// Keys come from the same derivation the module uses to read them
// (crypt/key_setup.h), with the SHA-1 switch of the unpack version written:
// version 29 hashes in place, version 36 preserves its input. Data is
// padded with zeros to whole 16-byte blocks, since the reader decrypts only
// whole blocks and takes the true length from the header. Salts come from
// the system's random source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/aes_decryptor.h"
#include "crypt/key_setup.h"

class AesEncryptor {
 public:
  AesEncryptor();
  ~AesEncryptor();  // zeroes the key schedule and the chain
  AesEncryptor(const AesEncryptor&) = delete;
  AesEncryptor& operator=(const AesEncryptor&) = delete;

  // Expands the key and starts a new chain at the initialisation vector.
  void Init(const uint8_t key[AES_KEY_SIZE], const uint8_t initVector[AES_BLOCK_SIZE]);

  // Encrypts length / 16 whole blocks (rounded down) from input to output,
  // continuing the chain; input and output may be the same. Returns the
  // number of bytes encrypted.
  size_t EncryptCbc(const uint8_t* input, size_t length, uint8_t* output);

  // Zero-pads buffer[length .. PaddedSize(length)) and encrypts the padded
  // length in place. buffer must hold PaddedSize(length) bytes. Returns the
  // padded length.
  size_t EncryptPadded(uint8_t* buffer, size_t length);

  uint8_t ChainVector[AES_BLOCK_SIZE];
  uint8_t RoundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE];
};

// The length rounded up to whole blocks.
inline size_t PaddedSize(size_t length) { return (length + AES_BLOCK_SIZE - 1) & ~size_t(AES_BLOCK_SIZE - 1); }

// Keys the encryptor for an entry (or a header) written with unpack or crypt
// version `version` (29 or 36; from 36 on the SHA-1 input is preserved),
// password and salt (null for none). The password must not be empty.
void SetupEncryptKey(AesEncryptor& encryptor, const char* password, const uint8_t* salt, int version);

// Fills salt from g_SaltSource: the system's random source (getrandom,
// else /dev/urandom) unless a test put a seeded one there, so that its
// archives come out the same on every run. False when no bytes came.
bool GenerateSalt(uint8_t salt[CRYPT_SALT_SIZE]);
bool SystemRandomSalt(uint8_t salt[CRYPT_SALT_SIZE]);
extern bool (*g_SaltSource)(uint8_t salt[CRYPT_SALT_SIZE]);

// Forces the portable or the instruction routine (tests); false when the
// processor lacks the instructions. AES_IMPL_AUTO restores the choice.
bool SetAesEncryptImplementation(AesImplementation impl);
