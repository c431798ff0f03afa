// Password key derivation, the process-wide key cache, and in-place
// decryption with a derived key.
//
// The derivation hashes Raw = UTF-16LE(password) [+ salt] followed by a
// three-byte round counter, 262144 times into one running SHA-1 context;
// every 16384 rounds a copy of the context is finished and the low byte of
// its H4 becomes one byte of the initialisation vector. The key is H0..H3 of
// the final digest, each word low byte first.
//
// With PreserveInput false (archives of unpack version 29) the SHA-1 update
// rewrites whole 64-byte blocks of Raw in place, and the next rounds hash
// the rewritten bytes. That is why Raw is a working buffer of its own and is
// never the caller's password.
#include "crypt/key_setup.h"

#include <cstring>

#include "crypt/secure_zero.h"
#include "crypt/sha1.h"
#include "platform/charset.h"

namespace {

// Longest password in UTF-16 units, and in bytes of 8-bit text: the
// system's password buffers hold 127 characters and a terminator.
constexpr int MAX_PASSWORD_UNITS = CRYPT_PASSWORD_SIZE - 1;
// 127 units as two bytes each, the salt, and room for the terminator unit
// the little-endian copy writes.
constexpr int RAW_SIZE = 2 * MAX_PASSWORD_UNITS + CRYPT_SALT_SIZE + 2;

struct KeyCacheEntry {
  char Password[CRYPT_PASSWORD_SIZE];
  bool HasSalt;
  uint8_t Salt[CRYPT_SALT_SIZE];
  bool PreserveInput;
  uint8_t Key[AES_KEY_SIZE];
  uint8_t InitVector[AES_BLOCK_SIZE];
};

struct KeyCache {
  KeyCacheEntry Entries[4];
  int NextCacheSlot;
};

// Zero at start; an entry whose password is empty is unused and never
// matches.
KeyCache g_KeyCache;
uint32_t g_KeyDerivations = 0;

// The password as the cache and the derivation see it: at most 127 bytes,
// cut at a character boundary so that a multibyte character is never split.
void CopyPassword(const char* password, char text[CRYPT_PASSWORD_SIZE]) {
  const char* p = password;
  while (*p != 0) {
    const char* next = StepChar(p);
    if (next - password > MAX_PASSWORD_UNITS) break;
    p = next;
  }
  const size_t length = size_t(p - password);
  std::memcpy(text, password, length);
  std::memset(text + length, 0, CRYPT_PASSWORD_SIZE - length);
}

const KeyCacheEntry* FindCacheEntry(const char* text, const uint8_t* salt, bool preserveInput) {
  for (const KeyCacheEntry& entry : g_KeyCache.Entries) {
    if (entry.Password[0] == 0 || std::strcmp(entry.Password, text) != 0) continue;
    if (entry.PreserveInput != preserveInput) continue;
    if (salt == nullptr) {
      if (entry.HasSalt) continue;
    } else if (!entry.HasSalt || std::memcmp(entry.Salt, salt, CRYPT_SALT_SIZE) != 0) {
      continue;
    }
    return &entry;
  }
  return nullptr;
}

void Derive(const char* text, const uint8_t* salt, bool preserveInput, uint8_t key[AES_KEY_SIZE],
            uint8_t initVector[AES_BLOCK_SIZE]) {
  g_KeyDerivations++;

  WideChar wide[MAX_PASSWORD_UNITS + 1];
  wide[0] = 0;
  // A failed conversion leaves whatever the buffer holds; it starts empty
  // and is cut at 127 units below in any case.
  AnsiToWide(text, wide, MAX_PASSWORD_UNITS + 1);
  wide[MAX_PASSWORD_UNITS] = 0;
  const size_t units = WideLength(wide);

  uint8_t raw[RAW_SIZE];
  WideToLeBytes(wide, raw, MAX_PASSWORD_UNITS);
  uint32_t rawLength = uint32_t(2 * units);
  if (salt != nullptr) {
    std::memcpy(raw + rawLength, salt, CRYPT_SALT_SIZE);
    rawLength += CRYPT_SALT_SIZE;
  }

  Sha1Context context;
  Sha1Init(&context);
  uint32_t digest[SHA1_DIGEST_WORDS];
  for (uint32_t i = 0; i < KEY_HASH_ROUNDS; i++) {
    Sha1Update(&context, raw, rawLength, preserveInput);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(&context, counter, 3, preserveInput);
    if (i % IV_SAMPLE_INTERVAL == 0) {
      Sha1Context sample = context;
      Sha1Final(&sample, digest, preserveInput);
      initVector[i / IV_SAMPLE_INTERVAL] = uint8_t(digest[4]);
    }
  }
  Sha1Final(&context, digest, preserveInput);
  for (int k = 0; k < 4; k++) {
    for (int b = 0; b < 4; b++) key[4 * k + b] = uint8_t(digest[k] >> (8 * b));
  }

  SecureZero(wide, sizeof(wide));
  SecureZero(raw, sizeof(raw));
  SecureZero(digest, sizeof(digest));
  SecureZero(&context, sizeof(context));
}

}  // namespace

DecryptState::DecryptState() {
  std::memset(Key, 0, sizeof(Key));
  std::memset(InitVector, 0, sizeof(InitVector));
}

DecryptState::~DecryptState() {
  SecureZero(Key, sizeof(Key));
  SecureZero(InitVector, sizeof(InitVector));
}

void DeriveKey(const char* password, const uint8_t* salt, bool preserveInput,
               uint8_t key[AES_KEY_SIZE], uint8_t initVector[AES_BLOCK_SIZE]) {
  char text[CRYPT_PASSWORD_SIZE];
  CopyPassword(password, text);

  const KeyCacheEntry* hit = FindCacheEntry(text, salt, preserveInput);
  if (hit != nullptr) {
    std::memcpy(key, hit->Key, AES_KEY_SIZE);
    std::memcpy(initVector, hit->InitVector, AES_BLOCK_SIZE);
    SecureZero(text, sizeof(text));
    return;
  }

  Derive(text, salt, preserveInput, key, initVector);

  KeyCacheEntry& entry = g_KeyCache.Entries[g_KeyCache.NextCacheSlot];
  std::memcpy(entry.Password, text, CRYPT_PASSWORD_SIZE);
  entry.HasSalt = salt != nullptr;
  if (salt != nullptr) {
    std::memcpy(entry.Salt, salt, CRYPT_SALT_SIZE);
  } else {
    std::memset(entry.Salt, 0, CRYPT_SALT_SIZE);
  }
  entry.PreserveInput = preserveInput;
  std::memcpy(entry.Key, key, AES_KEY_SIZE);
  std::memcpy(entry.InitVector, initVector, AES_BLOCK_SIZE);
  g_KeyCache.NextCacheSlot = (g_KeyCache.NextCacheSlot + 1) % 4;
  SecureZero(text, sizeof(text));
}

void SetupKey(DecryptState& state, const char* password, const uint8_t* salt, bool preserveInput,
              bool legacyVersion) {
  // No key for an empty password or an entry older than version 29: the
  // state stays as it was and the callers' CRC checks catch the result.
  if (password == nullptr || password[0] == 0 || legacyVersion) return;
  DeriveKey(password, salt, preserveInput, state.Key, state.InitVector);
  // Cached or not, the chain restarts at the initialisation vector.
  state.Decryptor.AesInit(state.Key, state.InitVector);
}

int DecryptBlocks(DecryptState& state, uint8_t* buffer, int length) {
  return state.Decryptor.AesDecryptCbc(buffer, length, buffer);
}

void WipeKeyCache() { SecureZero(&g_KeyCache, sizeof(g_KeyCache)); }

uint32_t KeyDerivationCount() { return g_KeyDerivations; }
