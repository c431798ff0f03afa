// Guards the password key set-up: the known keys of keys.txt, the two
// SHA-1 modes on passwords long enough for in-place blocks (checked against
// a model written here from the rule), the cut at 127 characters, the four
// entry cache, the cases that derive nothing, and DecryptBlocks' chaining.
#include <string>

#include "crypt/key_setup.h"
#include "crypt/sha1.h"
#include "crypt_test_util.h"
#include "platform/charset.h"

using namespace crypt_test;

namespace {

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    uint32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      cp = b & 0x07;
      extra = 3;
    }
    for (int k = 1; k <= extra; k++) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
    i += 1 + extra;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

// The password as 8-bit text of this system's ANSI code page, or "" when the
// code page cannot carry it exactly.
std::string ToAnsi(const std::u16string& wide) {
  char ansi[512] = {};
  if (!WideToAnsi(wide.c_str(), ansi, sizeof(ansi))) return "";
  WideChar back[512] = {};
  if (!AnsiToWide(ansi, back, 512) || std::u16string(back) != wide) return "";
  return ansi;
}

// The derivation written out from its description, on the reference SHA-1.
// With preserveInput false, complete blocks of Raw past the part that fills
// the pending buffer are rewritten with their W[64..79] after hashing.
struct ModelHasher {
  ReferenceSha1 Sha;
  bool InPlace;

  void Update(uint8_t* data, size_t size) {
    const size_t waiting = Sha.PendingSize;
    if (!InPlace || waiting + size < 64) {
      Sha.Update(data, size);
      return;
    }
    size_t i = 64 - waiting;
    Sha.Update(data, i);
    for (; i + 64 <= size; i += 64) {
      const Bytes image = ReferenceSha1::InPlaceImage(data + i);
      Sha.Update(data + i, 64);
      std::memcpy(data + i, image.data(), 64);
    }
    Sha.Update(data + i, size - i);
  }
};

void ModelDerive(const std::u16string& password, const Bytes* salt, bool preserveInput, uint8_t key[16],
                 uint8_t iv[16]) {
  Bytes raw;
  for (char16_t unit : password.substr(0, 127)) {
    raw.push_back(uint8_t(unit));
    raw.push_back(uint8_t(unit >> 8));
  }
  if (salt != nullptr) raw.insert(raw.end(), salt->begin(), salt->end());
  ModelHasher hasher{ReferenceSha1(), !preserveInput};
  uint32_t digest[5];
  for (uint32_t i = 0; i < KEY_HASH_ROUNDS; i++) {
    hasher.Update(raw.data(), raw.size());
    // Three bytes never hold a block of their own to rewrite.
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    hasher.Sha.Update(counter, 3);
    if (i % IV_SAMPLE_INTERVAL == 0) {
      ReferenceSha1 copy = hasher.Sha;
      copy.Final(digest);
      iv[i / IV_SAMPLE_INTERVAL] = uint8_t(digest[4]);
    }
  }
  hasher.Sha.Final(digest);
  for (int k = 0; k < 4; k++) {
    for (int b = 0; b < 4; b++) key[4 * k + b] = uint8_t(digest[k] >> (8 * b));
  }
}

class KeySetup : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCodePageInfo();
    WipeKeyCache();
  }
  void TearDown() override { WipeKeyCache(); }
};

class KeySetupVariants : public Sha1Variants {
 protected:
  void SetUp() override {
    Sha1Variants::SetUp();
    InitCodePageInfo();
    WipeKeyCache();
  }
  void TearDown() override {
    WipeKeyCache();
    Sha1Variants::TearDown();
  }
};

std::string KeyHex(const DecryptState& state) { return ToHex(state.Key, 16); }
std::string IvHex(const DecryptState& state) { return ToHex(state.InitVector, 16); }

const uint8_t SALT_A[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t SALT_B[8] = {8, 7, 6, 5, 4, 3, 2, 1};

}  // namespace

// Every row hashes at most 64 bytes, so both SHA-1 modes must agree.
TEST_P(KeySetupVariants, KnownKeysInBothModes) {
  const auto rows = ReadVectorFile("keys.txt");
  ASSERT_GE(rows.size(), 7u);
  size_t used = 0;
  for (const auto& row : rows) {
    const std::string password = ToAnsi(Utf8ToUtf16(row[0]));
    if (password.empty()) continue;  // not representable in this ANSI code page
    used++;
    const Bytes salt = row[1] == "-" ? Bytes() : FromHex(row[1]);
    for (bool preserve : {true, false}) {
      SCOPED_TRACE(row[0] + (preserve ? " preserve" : " in place"));
      DecryptState state;
      SetupKey(state, password.c_str(), salt.empty() ? nullptr : salt.data(), preserve, false);
      EXPECT_EQ(KeyHex(state), row[2]);
      EXPECT_EQ(IvHex(state), row[3]);
    }
  }
  // Only a row outside the ANSI code page may be passed over.
  EXPECT_GE(used, rows.size() - 1);
}

// 40 units and a salt make 88 bytes of Raw: blocks are rewritten in place
// from the first round on, and the version-29 key follows from that.
TEST_P(KeySetupVariants, LongPasswordsDependOnTheMode) {
  const std::string password = "correct horse battery staple, twice over";
  ASSERT_EQ(password.size(), 40u);
  const Bytes salt(SALT_A, SALT_A + 8);
  const std::u16string wide(password.begin(), password.end());
  std::string keys[2];
  for (bool preserve : {true, false}) {
    SCOPED_TRACE(preserve);
    uint8_t key[16], iv[16];
    ModelDerive(wide, &salt, preserve, key, iv);
    DecryptState state;
    SetupKey(state, password.c_str(), SALT_A, preserve, false);
    EXPECT_EQ(KeyHex(state), ToHex(key, 16));
    EXPECT_EQ(IvHex(state), ToHex(iv, 16));
    keys[preserve] = KeyHex(state);
  }
  EXPECT_NE(keys[0], keys[1]);
}

// 127 units exactly, and a longer text cut to its first 127 characters.
TEST_P(KeySetupVariants, PasswordsAreCutAt127Characters) {
  const std::string longest(127, 'k');
  const std::string longer = longest + "more text that must not count";
  uint8_t key[16], iv[16];
  ModelDerive(std::u16string(127, u'k'), nullptr, false, key, iv);
  for (const std::string* password : {&longest, &longer}) {
    WipeKeyCache();
    DecryptState state;
    SetupKey(state, password->c_str(), nullptr, false, false);
    EXPECT_EQ(KeyHex(state), ToHex(key, 16)) << password->size();
    EXPECT_EQ(IvHex(state), ToHex(iv, 16)) << password->size();
  }
}

INSTANTIATE_TEST_SUITE_P(Transforms, KeySetupVariants,
                         ::testing::Values(SHA1_IMPL_PORTABLE, SHA1_IMPL_HARDWARE), Sha1VariantName);

// The caller's password is never the hash buffer, even in the in-place mode.
TEST_F(KeySetup, CallersPasswordStaysIntact) {
  char password[CRYPT_PASSWORD_SIZE];
  std::memset(password, 0, sizeof(password));
  std::memset(password, 'p', 100);
  const std::string before(password);
  DecryptState state;
  SetupKey(state, password, SALT_A, false, false);
  EXPECT_EQ(std::string(password), before);
}

TEST_F(KeySetup, CacheHitSkipsTheDerivation) {
  DecryptState first, second;
  const uint32_t start = KeyDerivationCount();
  SetupKey(first, "secret", SALT_A, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 1);
  SetupKey(second, "secret", SALT_A, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 1);
  EXPECT_EQ(KeyHex(first), KeyHex(second));
  EXPECT_EQ(IvHex(first), IvHex(second));

  // A different switch, salt, or absence of salt is a different entry.
  DecryptState other;
  SetupKey(other, "secret", SALT_A, false, false);
  EXPECT_EQ(KeyDerivationCount(), start + 2);
  SetupKey(other, "secret", SALT_B, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 3);
  SetupKey(other, "secret", nullptr, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 4);
  EXPECT_NE(KeyHex(other), KeyHex(first));
  // Passwords compare case-sensitively.
  SetupKey(other, "Secret", SALT_A, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 5);
}

TEST_F(KeySetup, FifthPasswordReplacesTheFirst) {
  const char* passwords[5] = {"one", "two", "three", "four", "five"};
  DecryptState state;
  const uint32_t start = KeyDerivationCount();
  for (const char* p : passwords) SetupKey(state, p, SALT_A, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 5);
  // "two" to "five" are still cached; "one" was overwritten by "five".
  for (int i = 1; i < 5; i++) SetupKey(state, passwords[i], SALT_A, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 5);
  SetupKey(state, "one", SALT_A, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 6);
  // That replaced "two", the next slot in turn.
  SetupKey(state, "two", SALT_A, true, false);
  EXPECT_EQ(KeyDerivationCount(), start + 7);
}

TEST_F(KeySetup, WipedCacheDerivesAgain) {
  DecryptState state;
  SetupKey(state, "again", nullptr, true, false);
  const std::string key = KeyHex(state);
  const uint32_t count = KeyDerivationCount();
  WipeKeyCache();
  SetupKey(state, "again", nullptr, true, false);
  EXPECT_EQ(KeyDerivationCount(), count + 1);
  EXPECT_EQ(KeyHex(state), key);
}

// An empty password or a version below 29 derives nothing and leaves key,
// vector and the running chain exactly as they were.
TEST_F(KeySetup, NothingDerivedLeavesStateAlone) {
  DecryptState state;
  SetupKey(state, "chain", SALT_A, true, false);
  Bytes block = Pattern(16, 30);
  DecryptBlocks(state, block.data(), 16);
  const std::string key = KeyHex(state), iv = IvHex(state);
  const std::string chain = ToHex(state.Decryptor.ChainVector, 16);
  const uint32_t count = KeyDerivationCount();

  SetupKey(state, "", SALT_A, true, false);
  SetupKey(state, nullptr, SALT_A, true, false);
  SetupKey(state, "chain", SALT_A, true, true);
  SetupKey(state, "other", SALT_B, false, true);
  EXPECT_EQ(KeyDerivationCount(), count);
  EXPECT_EQ(KeyHex(state), key);
  EXPECT_EQ(IvHex(state), iv);
  EXPECT_EQ(ToHex(state.Decryptor.ChainVector, 16), chain);

  // A fresh state stays keyless (all zero).
  DecryptState fresh;
  SetupKey(fresh, "", nullptr, true, false);
  EXPECT_EQ(KeyHex(fresh), std::string(32, '0'));
}

// Every SetupKey restarts the chain at the vector, cached key or not.
TEST_F(KeySetup, SetupRestartsTheChain) {
  DecryptState state;
  const Bytes cipher = Pattern(32, 31);
  Bytes first = cipher;
  SetupKey(state, "restart", SALT_A, true, false);
  DecryptBlocks(state, first.data(), 32);
  Bytes second = cipher;
  SetupKey(state, "restart", SALT_A, true, false);  // a cache hit
  DecryptBlocks(state, second.data(), 32);
  EXPECT_TRUE(first == second);
}

TEST_F(KeySetup, DecryptBlocksContinuesTheChain) {
  DecryptState whole, pieces;
  SetupKey(whole, "blocks", SALT_B, true, false);
  SetupKey(pieces, "blocks", SALT_B, true, false);
  const Bytes cipher = Pattern(48, 32);
  Bytes a = cipher, b = cipher;
  EXPECT_EQ(DecryptBlocks(whole, a.data(), 48), 48);
  for (int i = 0; i < 3; i++) EXPECT_EQ(DecryptBlocks(pieces, b.data() + 16 * i, 16), 16);
  EXPECT_TRUE(a == b);

  // A trailing part under 16 bytes is left as it was.
  Bytes c = Pattern(20, 33);
  const Bytes c0 = c;
  EXPECT_EQ(DecryptBlocks(whole, c.data(), 20), 16);
  EXPECT_TRUE(std::equal(c.begin() + 16, c.end(), c0.begin() + 16));
}

// DeriveKey gives the writing side the same bytes SetupKey loads.
TEST_F(KeySetup, DeriveKeyMatchesSetupKey) {
  uint8_t key[16], iv[16];
  DeriveKey("writer", SALT_A, false, key, iv);
  DecryptState state;
  SetupKey(state, "writer", SALT_A, false, false);
  EXPECT_EQ(KeyHex(state), ToHex(key, 16));
  EXPECT_EQ(IvHex(state), ToHex(iv, 16));
}
