// Encryption of what the archive writer lays down for a password: the data
// area of an encrypted entry and, with encrypted headers, every block header
// after the archive header.
//
// Both follow what the module's reader undoes:
//  - entry data is one AES-128-CBC chain per entry, keyed from the password
//    and the entry's own salt (ENTRY_SALT), zero-padded to whole 16-byte
//    blocks; the header's PackedSize is the padded size, UnpackedSize and
//    DataCrc describe the true bytes, so the padding is never written out;
//  - a block header is its own 8-byte salt in clear followed by the header
//    encrypted from a fresh chain, zero-padded to 16; the reader decrypts
//    whole blocks and checks the header CRC of the true HeaderSize bytes.
// The version picks the SHA-1 switch of the key set-up: 29 hashes the
// password in place (the keys archives of that version were made with),
// 36 preserves its input.
//
// Salts come from the system's random source: a new one for every entry and
// every header, so no two chains share a key and an initialisation vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/aes_encrypt.h"

// The bytes an encrypted block header takes in the file.
inline size_t EncryptedHeaderSize(size_t headerSize) { return CRYPT_SALT_SIZE + PaddedSize(headerSize); }

// Encrypts a data area that arrives in pieces of any size: whole blocks go
// out as soon as they are complete, up to 15 bytes wait for the next piece,
// and Finish pads the rest.
class CbcStreamEncryptor {
 public:
  CbcStreamEncryptor() = default;
  ~CbcStreamEncryptor();  // zeroes the waiting bytes (the cipher zeroes its keys)
  CbcStreamEncryptor(const CbcStreamEncryptor&) = delete;
  CbcStreamEncryptor& operator=(const CbcStreamEncryptor&) = delete;

  // Keys a new chain for password and salt under version (29 or 36);
  // anything waiting from an earlier chain is dropped.
  void Start(const char* password, const uint8_t salt[CRYPT_SALT_SIZE], int version);
  // Appends the encrypted whole blocks that data completes to out.
  void Encrypt(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // Appends the last block, the waiting bytes padded with zeros; nothing
  // when no byte is waiting. The chain is done afterwards.
  void Finish(std::vector<uint8_t>& out);

 private:
  AesEncryptor Cipher;
  uint8_t Waiting[AES_BLOCK_SIZE] = {};
  size_t WaitingSize = 0;
};

// Sets out to a block header as it is stored under encrypted headers: a new
// random salt, then header encrypted and padded. False when the system's
// random source gives no salt.
bool EncryptBlockHeader(const std::vector<uint8_t>& header, const char* password, int version,
                        std::vector<uint8_t>& out);
