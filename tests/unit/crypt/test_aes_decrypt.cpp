// Guards AES-128 CBC decryption: the FIPS-197 and SP 800-38A examples and
// the random cases of aes128cbc.txt through each block routine; the chain
// carried from call to call; whole blocks only; in-place decryption.
#include "crypt/aes_decryptor.h"
#include "crypt_test_util.h"

using namespace crypt_test;

namespace {

class AesDecrypt : public AesVariants {};

struct CbcCase {
  std::string Name;
  Bytes Key, Iv, Cipher, Plain;
};

std::vector<CbcCase> LoadCases() {
  std::vector<CbcCase> cases;
  int n = 0;
  for (const auto& row : ReadVectorFile("aes128cbc.txt")) {
    cases.push_back({"row " + std::to_string(n++), FromHex(row[0]), FromHex(row[1]),
                     FromHex(row[2]), FromHex(row[3])});
  }
  return cases;
}

// The SP 800-38A CBC example, for the chaining tests.
const CbcCase& Sp800Case() {
  static const std::vector<CbcCase> cases = LoadCases();
  return cases.at(1);
}

}  // namespace

TEST_P(AesDecrypt, KnownAnswers) {
  const auto cases = LoadCases();
  ASSERT_GE(cases.size(), 7u);
  for (const CbcCase& c : cases) {
    SCOPED_TRACE(c.Name);
    AesDecryptor aes;
    aes.AesInit(c.Key.data(), c.Iv.data());
    Bytes out(c.Cipher.size());
    EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data(), int32_t(c.Cipher.size()), out.data()),
              int(c.Cipher.size()));
    EXPECT_EQ(ToHex(out), ToHex(c.Plain));
    // The chain ends at the last ciphertext block.
    EXPECT_EQ(ToHex(aes.ChainVector, 16), ToHex(c.Cipher.data() + c.Cipher.size() - 16, 16));
  }
}

TEST_P(AesDecrypt, InPlaceEqualsSeparateBuffer) {
  for (const CbcCase& c : LoadCases()) {
    SCOPED_TRACE(c.Name);
    AesDecryptor aes;
    aes.AesInit(c.Key.data(), c.Iv.data());
    Bytes buffer = c.Cipher;
    aes.AesDecryptCbc(buffer.data(), int32_t(buffer.size()), buffer.data());
    EXPECT_EQ(ToHex(buffer), ToHex(c.Plain));
  }
}

// Decrypting in pieces of whole blocks continues one chain.
TEST_P(AesDecrypt, PiecesContinueTheChain) {
  const CbcCase& c = Sp800Case();
  ASSERT_EQ(c.Cipher.size(), 64u);
  const std::vector<std::vector<int>> splits = {{16, 16, 16, 16}, {32, 16, 16}, {48, 16}, {64}};
  for (const auto& split : splits) {
    SCOPED_TRACE(split.size());
    AesDecryptor aes;
    aes.AesInit(c.Key.data(), c.Iv.data());
    Bytes out(64);
    int offset = 0;
    for (int n : split) {
      EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data() + offset, n, out.data() + offset), n);
      offset += n;
    }
    EXPECT_EQ(ToHex(out), ToHex(c.Plain));
  }
}

TEST_P(AesDecrypt, TrailingPartIsNeitherReadNorWritten) {
  const CbcCase& c = Sp800Case();
  AesDecryptor aes;
  aes.AesInit(c.Key.data(), c.Iv.data());
  Bytes out(64, 0xEE);
  EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data(), 40, out.data()), 32);
  EXPECT_EQ(ToHex(out.data(), 32), ToHex(c.Plain.data(), 32));
  for (int i = 32; i < 64; i++) EXPECT_EQ(out[i], 0xEE) << i;
  EXPECT_EQ(ToHex(aes.ChainVector, 16), ToHex(c.Cipher.data() + 16, 16));
  // The next call continues from the second block.
  EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data() + 32, 32, out.data() + 32), 32);
  EXPECT_EQ(ToHex(out), ToHex(c.Plain));
}

TEST_P(AesDecrypt, NothingToDoLeavesChainAlone) {
  const CbcCase& c = Sp800Case();
  AesDecryptor aes;
  aes.AesInit(c.Key.data(), c.Iv.data());
  Bytes out(16, 0xEE);
  EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data(), 0, out.data()), 0);
  EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data(), -16, out.data()), 0);
  EXPECT_EQ(aes.AesDecryptCbc(nullptr, 16, out.data()), 0);
  EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data(), 15, out.data()), 0);
  EXPECT_EQ(ToHex(aes.ChainVector, 16), ToHex(c.Iv));
  EXPECT_TRUE(out == Bytes(16, 0xEE));
  // And the chain still starts at the vector.
  Bytes whole(64);
  EXPECT_EQ(aes.AesDecryptCbc(c.Cipher.data(), 64, whole.data()), 64);
  EXPECT_EQ(ToHex(whole), ToHex(c.Plain));
}

// AesInit starts a new chain; the same decryptor decrypts again from the top.
TEST_P(AesDecrypt, InitRestartsTheChain) {
  const CbcCase& c = Sp800Case();
  AesDecryptor aes;
  for (int round = 0; round < 2; round++) {
    aes.AesInit(c.Key.data(), c.Iv.data());
    Bytes out(64);
    aes.AesDecryptCbc(c.Cipher.data(), 64, out.data());
    EXPECT_EQ(ToHex(out), ToHex(c.Plain)) << round;
  }
}

// The instruction path works on four blocks at a time; lengths around that
// grouping, in place, must match the portable routine byte for byte.
TEST(AesDecryptVariants, RoutinesAgreeOnEveryBlockCount) {
  if (!AesHardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
  const Bytes key = Pattern(16, 21), iv = Pattern(16, 22);
  for (int blocks = 1; blocks <= 13; blocks++) {
    SCOPED_TRACE(blocks);
    Bytes results[2];
    uint8_t chains[2][16];
    const AesImplementation impls[2] = {AES_IMPL_PORTABLE, AES_IMPL_HARDWARE};
    for (int v = 0; v < 2; v++) {
      ASSERT_TRUE(SetAesImplementation(impls[v]));
      AesDecryptor aes;
      aes.AesInit(key.data(), iv.data());
      results[v] = Pattern(16 * blocks, 23);
      aes.AesDecryptCbc(results[v].data(), 16 * blocks, results[v].data());
      std::memcpy(chains[v], aes.ChainVector, 16);
    }
    SetAesImplementation(AES_IMPL_AUTO);
    EXPECT_EQ(ToHex(results[0]), ToHex(results[1]));
    EXPECT_EQ(ToHex(chains[0], 16), ToHex(chains[1], 16));
  }
}

// Round keys 0 and 10 as expanded, the others through InvMixColumns: the
// FIPS-197 appendix A.1 key gives these round keys 10 and 1.
TEST(AesKeySchedule, EquivalentInverseCipherKeys) {
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  uint8_t expanded[AES_ROUNDS + 1][AES_BLOCK_SIZE];
  AesExpandKey(key.data(), expanded);
  EXPECT_EQ(ToHex(expanded[1], 16), "a0fafe1788542cb123a339392a6c7605");
  EXPECT_EQ(ToHex(expanded[10], 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");

  AesDecryptor aes;
  const Bytes iv(16, 0);
  aes.AesInit(key.data(), iv.data());
  EXPECT_EQ(ToHex(aes.RoundKeys[0], 16), ToHex(key));
  EXPECT_EQ(ToHex(aes.RoundKeys[10], 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
  EXPECT_NE(ToHex(aes.RoundKeys[1], 16), "a0fafe1788542cb123a339392a6c7605");
}

TEST(AesTables, ForwardSboxMatchesFips197) {
  const uint8_t* sbox = AesForwardSbox();
  EXPECT_EQ(sbox[0x00], 0x63);
  EXPECT_EQ(sbox[0x01], 0x7C);
  EXPECT_EQ(sbox[0x53], 0xED);
  EXPECT_EQ(sbox[0xFF], 0x16);
}

INSTANTIATE_TEST_SUITE_P(Routines, AesDecrypt, ::testing::Values(AES_IMPL_PORTABLE, AES_IMPL_HARDWARE),
                         AesVariantName);
