// Helpers of the archive reader's tests: a fixture that gives each test a
// fresh reporter and scratch folder, opening a crafted archive, reading the
// pane, and a small AES-128 encryptor so that tests can build encrypted
// headers and data (the module itself only ever decrypts).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "crypt/key_setup.h"
#include "platform/crc32.h"
#include "tests/support/kiv_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"

namespace archive_test {

// ---------------------------------------------------------------------------
// AES-128 encryption (FIPS-197), CBC mode, written plainly for the tests.

class TestAesEncryptor {
 public:
  TestAesEncryptor(const uint8_t key[16], const uint8_t iv[16]) {
    BuildSbox();
    std::memcpy(Chain, iv, 16);
    ExpandKey(key);
  }

  // Encrypts whole 16-byte blocks in place, continuing the chain.
  void EncryptCbc(uint8_t* data, size_t size) {
    for (size_t at = 0; at + 16 <= size; at += 16) {
      for (int i = 0; i < 16; i++) data[at + i] ^= Chain[i];
      EncryptBlock(data + at);
      std::memcpy(Chain, data + at, 16);
    }
  }

  void EncryptBlock(uint8_t* s) {
    AddRoundKey(s, 0);
    for (int round = 1; round <= 10; round++) {
      for (int i = 0; i < 16; i++) s[i] = Sbox[s[i]];
      ShiftRows(s);
      if (round != 10) MixColumns(s);
      AddRoundKey(s, round);
    }
  }

 private:
  static uint8_t Times2(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
  static uint8_t Rotl(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

  void BuildSbox() {
    // Walks p over the multiplicative group by 3 and q over the inverses.
    uint8_t p = 1, q = 1;
    do {
      p = static_cast<uint8_t>(p ^ Times2(p));
      q = static_cast<uint8_t>(q ^ (q << 1));
      q = static_cast<uint8_t>(q ^ (q << 2));
      q = static_cast<uint8_t>(q ^ (q << 4));
      if (q & 0x80) q ^= 0x09;
      Sbox[p] = static_cast<uint8_t>(q ^ Rotl(q, 1) ^ Rotl(q, 2) ^ Rotl(q, 3) ^ Rotl(q, 4) ^ 0x63);
    } while (p != 1);
    Sbox[0] = 0x63;
  }

  void ExpandKey(const uint8_t key[16]) {
    std::memcpy(RoundKeys, key, 16);
    uint8_t rcon = 1;
    for (int i = 4; i < 44; i++) {
      uint8_t t[4];
      std::memcpy(t, RoundKeys + 4 * (i - 1), 4);
      if (i % 4 == 0) {
        const uint8_t first = t[0];
        t[0] = static_cast<uint8_t>(Sbox[t[1]] ^ rcon);
        t[1] = Sbox[t[2]];
        t[2] = Sbox[t[3]];
        t[3] = Sbox[first];
        rcon = Times2(rcon);
      }
      for (int k = 0; k < 4; k++) RoundKeys[4 * i + k] = static_cast<uint8_t>(RoundKeys[4 * (i - 4) + k] ^ t[k]);
    }
  }

  void AddRoundKey(uint8_t* s, int round) {
    for (int i = 0; i < 16; i++) s[i] ^= RoundKeys[16 * round + i];
  }

  static void ShiftRows(uint8_t* s) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++)
      for (int r = 0; r < 4; r++) t[r + 4 * c] = s[r + 4 * ((c + r) % 4)];
    std::memcpy(s, t, 16);
  }

  static void MixColumns(uint8_t* s) {
    for (int c = 0; c < 4; c++) {
      uint8_t* a = s + 4 * c;
      const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
      a[0] = static_cast<uint8_t>(Times2(a0) ^ Times2(a1) ^ a1 ^ a2 ^ a3);
      a[1] = static_cast<uint8_t>(a0 ^ Times2(a1) ^ Times2(a2) ^ a2 ^ a3);
      a[2] = static_cast<uint8_t>(a0 ^ a1 ^ Times2(a2) ^ Times2(a3) ^ a3);
      a[3] = static_cast<uint8_t>(Times2(a0) ^ a0 ^ a1 ^ a2 ^ Times2(a3));
    }
  }

  uint8_t Sbox[256] = {};
  uint8_t RoundKeys[176] = {};
  uint8_t Chain[16] = {};
};

// Encrypts data in place as the archive's key for password and salt would.
inline void EncryptWithPassword(const char* password, const uint8_t* salt, bool preserveInput, uint8_t* data,
                                size_t size) {
  uint8_t key[AES_KEY_SIZE];
  uint8_t iv[AES_BLOCK_SIZE];
  DeriveKey(password, salt, preserveInput, key, iv);
  TestAesEncryptor aes(key, iv);
  aes.EncryptCbc(data, size);
}

// The header cipher of KivWriter for a password (CryptVersion 36 and up).
inline KivHeaderCipher HeaderCipher(const std::string& password, bool preserveInput = true) {
  return [password, preserveInput](const uint8_t salt[8], uint8_t* data, size_t size) {
    EncryptWithPassword(password.c_str(), salt, preserveInput, data, size);
  };
}

// ---------------------------------------------------------------------------
// Fixture and small helpers.

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also makes the password prompt answer Cancel (g_TestFrontEnd.Password).
    ResetTestReporter();
  }

  // Saves the writer's bytes as name in the scratch folder; the path.
  std::string Save(const KivWriter& writer, const std::string& name = "test.kiv") {
    const std::string path = Folder / name;
    EXPECT_TRUE(writer.Save(path));
    return path;
  }

  // Opens path on archive (no report) and identifies it.
  static bool OpenAndIdentify(ArchiveFile& archive, const std::string& path, bool ignoreCrc = false) {
    if (!archive.Open(path.c_str(), nullptr)) {
      ADD_FAILURE() << "cannot open " << path;
      return false;
    }
    return archive.Identify(ignoreCrc);
  }

  static std::vector<std::string> ErrorLines() {
    std::vector<std::string> lines;
    for (const PaneLine& line : g_TestFrontEnd.Lines)
      if (line.Highlight) lines.push_back(line.Text);
    return lines;
  }

  static int ExitCode() { return g_ErrorReporter.ExitCode; }

  TempFolder Folder;
};

// A minimal archive: marker, archive header with the given flags.
inline KivWriter ArchiveStart(uint16_t flags = 0) {
  KivWriter writer;
  writer.Marker();
  KivArchiveBlock header;
  header.Flags = flags;
  writer.Archive(header);
  return writer;
}

inline std::string Str(const ByteArray& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
}

inline std::u16string Wide(const WideChar* text) { return std::u16string(text); }

}  // namespace archive_test
