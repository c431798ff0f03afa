// Guards the tests' own AES encryptor against the FIPS-197 example and
// against the module's decryptor, so that a failing encrypted-archive test
// points at the reader, not at its test tooling.
#include <cstring>

#include "crypt/aes_decryptor.h"
#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

TEST(TestAesEncryptor, MatchesTheStandardExampleAndTheModuleDecryptor) {
  uint8_t key[16], iv[16] = {}, block[16];
  for (int i = 0; i < 16; i++) {
    key[i] = static_cast<uint8_t>(i);
    block[i] = static_cast<uint8_t>(i * 0x11);
  }
  TestAesEncryptor aes(key, iv);
  aes.EncryptBlock(block);
  const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  EXPECT_EQ(0, std::memcmp(block, expected, 16));

  uint8_t data[64];
  for (int i = 0; i < 64; i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t chainIv[16];
  for (int i = 0; i < 16; i++) chainIv[i] = static_cast<uint8_t>(0xA0 + i);
  uint8_t copy[64];
  std::memcpy(copy, data, 64);
  TestAesEncryptor cbc(key, chainIv);
  cbc.EncryptCbc(copy, 64);
  AesDecryptor decryptor;
  decryptor.AesInit(key, chainIv);
  decryptor.AesDecryptCbc(copy, 64, copy);
  EXPECT_EQ(0, std::memcmp(copy, data, 64));
}

}  // namespace
}  // namespace archive_test
