// Guards the writing side's AES-128 CBC encryption: the known answers of
// aes128cbc.txt run forwards through each routine, zero padding to whole
// blocks, and round trips through the module's own key set-up and
// decryptor for both key versions, which is what makes written archives
// readable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/key_setup.h"
#include "pack/aes_encrypt.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct CbcCase {
  Bytes Key, Iv, Cipher, Plain;
};

std::vector<CbcCase> LoadCases() {
  std::vector<CbcCase> cases;
  FILE* file = std::fopen(OSTREL_TEST_DATA "/aes128cbc.txt", "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open aes128cbc.txt";
    return cases;
  }
  char line[8192];
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    if (line[0] == '#' || line[0] == '\n') continue;
    std::vector<std::string> fields;
    for (char* f = std::strtok(line, "\t\r\n"); f != nullptr; f = std::strtok(nullptr, "\t\r\n")) fields.push_back(f);
    if (fields.size() == 4) cases.push_back({FromHex(fields[0]), FromHex(fields[1]), FromHex(fields[2]), FromHex(fields[3])});
  }
  std::fclose(file);
  return cases;
}

Bytes Pattern(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 7;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return out;
}

class AesEncrypt : public ::testing::TestWithParam<AesImplementation> {
 protected:
  void SetUp() override {
    if (!SetAesEncryptImplementation(GetParam())) GTEST_SKIP() << "no AES instructions here";
  }
  void TearDown() override { SetAesEncryptImplementation(AES_IMPL_AUTO); }
};

}  // namespace

TEST_P(AesEncrypt, KnownAnswersForwards) {
  const auto cases = LoadCases();
  ASSERT_GE(cases.size(), 7u);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    const CbcCase& c = cases[i];
    AesEncryptor enc;
    enc.Init(c.Key.data(), c.Iv.data());
    Bytes out(c.Plain.size());
    EXPECT_EQ(enc.EncryptCbc(c.Plain.data(), c.Plain.size(), out.data()), c.Plain.size());
    EXPECT_TRUE(out == c.Cipher);
    // In place, and in pieces of one block continuing the chain.
    Bytes buffer = c.Plain;
    enc.Init(c.Key.data(), c.Iv.data());
    for (size_t off = 0; off < buffer.size(); off += 16) enc.EncryptCbc(buffer.data() + off, 16, buffer.data() + off);
    EXPECT_TRUE(buffer == c.Cipher);
  }
}

TEST_P(AesEncrypt, PaddingFillsWholeBlocksWithZeros) {
  const Bytes key = Pattern(16, 1), iv = Pattern(16, 2);
  for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(100)}) {
    SCOPED_TRACE(length);
    Bytes buffer = Pattern(PaddedSize(length), 3);
    const Bytes plain(buffer.begin(), buffer.begin() + length);
    AesEncryptor enc;
    enc.Init(key.data(), iv.data());
    EXPECT_EQ(enc.EncryptPadded(buffer.data(), length), PaddedSize(length));
    EXPECT_EQ(PaddedSize(length) % 16, 0u);

    AesDecryptor dec;
    dec.AesInit(key.data(), iv.data());
    dec.AesDecryptCbc(buffer.data(), int32_t(buffer.size()), buffer.data());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin()));
    for (size_t i = length; i < buffer.size(); i++) EXPECT_EQ(buffer[i], 0) << i;
  }
}

// Version 29 keys hash in place, version 36 keys do not; a long password
// makes the two differ, and each must be read back by the module's set-up
// with the switch of its version.
TEST_P(AesEncrypt, RoundTripThroughTheModulesKeySetup) {
  const char* passwords[] = {"short", "a password long enough to have blocks hashed in place"};
  for (const char* password : passwords) {
    for (int version : {29, 36}) {
      SCOPED_TRACE(std::string(password) + " v" + std::to_string(version));
      uint8_t salt[CRYPT_SALT_SIZE];
      ASSERT_TRUE(GenerateSalt(salt));
      const Bytes plain = Pattern(1000, uint32_t(version));
      Bytes buffer = plain;
      buffer.resize(PaddedSize(plain.size()));
      AesEncryptor enc;
      SetupEncryptKey(enc, password, salt, version);
      const size_t written = enc.EncryptPadded(buffer.data(), plain.size());
      ASSERT_EQ(written, 1008u);

      DecryptState state;
      SetupKey(state, password, salt, version >= 36, version < 29);
      // The reader decrypts in pieces as its reads arrive.
      EXPECT_EQ(DecryptBlocks(state, buffer.data(), 512), 512);
      EXPECT_EQ(DecryptBlocks(state, buffer.data() + 512, int(written - 512)), int(written - 512));
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin()));

      // Read with the other version's switch, the long password fails.
      if (std::strlen(password) > 28) {
        Bytes again = plain;
        again.resize(written);
        AesEncryptor enc2;
        SetupEncryptKey(enc2, password, salt, version);
        enc2.EncryptPadded(again.data(), plain.size());
        DecryptState wrong;
        SetupKey(wrong, password, salt, !(version >= 36), false);
        DecryptBlocks(wrong, again.data(), int(written));
        EXPECT_FALSE(std::equal(plain.begin(), plain.end(), again.begin()));
      }
    }
  }
}

TEST(AesEncryptSalt, SaltsComeFromTheRandomSource) {
  // The system's source itself: the other pack tests take seeded salts.
  uint8_t a[CRYPT_SALT_SIZE], b[CRYPT_SALT_SIZE];
  ASSERT_TRUE(SystemRandomSalt(a));
  ASSERT_TRUE(SystemRandomSalt(b));
  EXPECT_NE(std::memcmp(a, b, CRYPT_SALT_SIZE), 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, AesEncrypt, ::testing::Values(AES_IMPL_PORTABLE, AES_IMPL_HARDWARE),
                         [](const ::testing::TestParamInfo<AesImplementation>& info) {
                           return std::string(info.param == AES_IMPL_HARDWARE ? "Hardware" : "Portable");
                         });
