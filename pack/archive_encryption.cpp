// Entry data and block header encryption; see archive_encryption.h.
#include "pack/archive_encryption.h"

#include <cstring>

#include "crypt/secure_zero.h"

CbcStreamEncryptor::~CbcStreamEncryptor() { SecureZero(Waiting, sizeof Waiting); }

void CbcStreamEncryptor::Start(const char* password, const uint8_t salt[CRYPT_SALT_SIZE], int version) {
  SetupEncryptKey(Cipher, password, salt, version);
  SecureZero(Waiting, sizeof Waiting);
  WaitingSize = 0;
}

// With pieces of 10 and then 30 bytes, the first only waits. The second gives 6 bytes to complete
// that block, sends 16 more straight through and leaves 8 waiting.
void CbcStreamEncryptor::Encrypt(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (size == 0) return;
  // Top up the waiting block first; the chain must see the bytes in order.
  if (WaitingSize > 0) {
    const size_t take = size < AES_BLOCK_SIZE - WaitingSize ? size : AES_BLOCK_SIZE - WaitingSize;
    std::memcpy(Waiting + WaitingSize, data, take);
    WaitingSize += take;
    data += take;
    size -= take;
    // The piece was used up without completing the block, so nothing goes out yet.
    if (WaitingSize < AES_BLOCK_SIZE) return;
    const size_t at = out.size();
    out.resize(at + AES_BLOCK_SIZE);
    Cipher.EncryptCbc(Waiting, AES_BLOCK_SIZE, out.data() + at);
    WaitingSize = 0;
  }
  const size_t whole = size / AES_BLOCK_SIZE * AES_BLOCK_SIZE;
  if (whole > 0) {
    const size_t at = out.size();
    out.resize(at + whole);
    Cipher.EncryptCbc(data, whole, out.data() + at);
  }
  // No byte is waiting at this point, so the tail of at most 15 bytes starts at the front of the
  // buffer.
  WaitingSize = size - whole;
  std::memcpy(Waiting, data + whole, WaitingSize);
}

void CbcStreamEncryptor::Finish(std::vector<uint8_t>& out) {
  if (WaitingSize > 0) {
    const size_t at = out.size();
    out.resize(at + AES_BLOCK_SIZE);
    std::memcpy(out.data() + at, Waiting, WaitingSize);
    // The waiting bytes were copied into out first, so padding and encryption happen in place
    // there.
    Cipher.EncryptPadded(out.data() + at, WaitingSize);
  }
  SecureZero(Waiting, sizeof Waiting);
  WaitingSize = 0;
}

bool EncryptBlockHeader(const std::vector<uint8_t>& header, const char* password, int version,
                        std::vector<uint8_t>& out) {
  uint8_t salt[CRYPT_SALT_SIZE];
  if (!GenerateSalt(salt)) return false;
  // This replaces the contents of out before header is read, so the two must be different vectors.
  out.assign(salt, salt + CRYPT_SALT_SIZE);
  // A header of 20 bytes takes 8 for the salt and 32 padded, 40 in all.
  out.resize(EncryptedHeaderSize(header.size()));
  std::memcpy(out.data() + CRYPT_SALT_SIZE, header.data(), header.size());
  AesEncryptor cipher;
  SetupEncryptKey(cipher, password, salt, version);
  cipher.EncryptPadded(out.data() + CRYPT_SALT_SIZE, header.size());
  return true;
}
