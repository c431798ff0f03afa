// Guards the in-place behaviour of PreserveInput = false, on which the keys
// of version-29 archives depend: which blocks of the caller's data are
// rewritten, that they end up holding W[64..79], and that both transform
// variants leave the very same bytes (in the caller's data and in the
// context's Buffer).
#include "crypt/sha1.h"
#include "crypt_test_util.h"

using namespace crypt_test;

class Sha1InPlaceVariants : public Sha1Variants {};

TEST_P(Sha1InPlaceVariants, OneCallOf128BytesRewritesOnlyTheSecondBlock) {
  const Bytes original = Pattern(128, 3);
  Bytes data = original;
  Sha1Context context;
  Sha1Init(&context);
  Sha1Update(&context, data.data(), 128, false);

  // Bytes 0..63 went through Buffer; 64..127 were transformed where they lie.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin()));
  const Bytes image = ReferenceSha1::InPlaceImage(original.data() + 64);
  EXPECT_EQ(ToHex(data.data() + 64, 64), ToHex(image));

  uint32_t digest[5];
  Sha1Final(&context, digest, false);
  EXPECT_EQ(DigestHex(digest), ReferenceDigestHex(original));
}

TEST_P(Sha1InPlaceVariants, WaitingBytesShiftTheTransformedBlock) {
  Bytes head = Pattern(10, 4);
  const Bytes original = Pattern(118, 5);
  Bytes data = original;
  Sha1Context context;
  Sha1Init(&context);
  Sha1Update(&context, head.data(), 10, false);
  Sha1Update(&context, data.data(), 118, false);

  // 54 bytes fill Buffer; the block at 54..117 is the only one in place.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 54, original.begin()));
  EXPECT_EQ(ToHex(data.data() + 54, 64), ToHex(ReferenceSha1::InPlaceImage(original.data() + 54)));

  Bytes whole = head;
  whole.insert(whole.end(), original.begin(), original.end());
  uint32_t digest[5];
  Sha1Final(&context, digest, false);
  EXPECT_EQ(DigestHex(digest), ReferenceDigestHex(whole));
}

// Calls that do not complete Buffer never touch the caller's data, and a
// call that completes it exactly has no block of its own to rewrite.
TEST_P(Sha1InPlaceVariants, CallsThatOnlyFillBufferLeaveDataAlone) {
  struct Case {
    uint32_t waiting, count;
  };
  const Case cases[] = {{0, 1}, {0, 63}, {0, 64}, {10, 53}, {10, 54}, {10, 117}, {63, 1}, {63, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.waiting) + "+" + std::to_string(c.count));
    Bytes head = Pattern(c.waiting, 8);
    const Bytes original = Pattern(c.count, 9);
    Bytes data = original;
    Sha1Context context;
    Sha1Init(&context);
    Sha1Update(&context, head.data(), c.waiting, false);
    Sha1Update(&context, data.data(), c.count, false);
    EXPECT_TRUE(data == original);
  }
}

// Several in-place blocks in one call, and the Buffer the transform worked
// on: both variants must leave identical memory everywhere.
TEST(Sha1InPlace, VariantsLeaveIdenticalBytes) {
  if (!Sha1HardwareAvailable()) GTEST_SKIP() << "no SHA instructions here";
  for (uint32_t waiting : {0u, 1u, 17u, 63u}) {
    for (uint32_t count : {64u, 127u, 200u, 320u, 1000u}) {
      SCOPED_TRACE(std::to_string(waiting) + "+" + std::to_string(count));
      Bytes results[2];
      Sha1Context contexts[2];
      uint32_t digests[2][5];
      const Sha1Implementation impls[2] = {SHA1_IMPL_PORTABLE, SHA1_IMPL_HARDWARE};
      for (int v = 0; v < 2; v++) {
        ASSERT_TRUE(SetSha1Implementation(impls[v]));
        Bytes head = Pattern(waiting, 10);
        results[v] = Pattern(count, 11);
        Sha1Init(&contexts[v]);
        Sha1Update(&contexts[v], head.data(), waiting, false);
        Sha1Update(&contexts[v], results[v].data(), count, false);
        Sha1Context copy = contexts[v];
        Sha1Final(&copy, digests[v], false);
      }
      SetSha1Implementation(SHA1_IMPL_AUTO);
      EXPECT_TRUE(results[0] == results[1]);
      EXPECT_EQ(std::memcmp(&contexts[0], &contexts[1], sizeof(Sha1Context)), 0);
      EXPECT_EQ(DigestHex(digests[0]), DigestHex(digests[1]));
    }
  }
}

// Hashing the same memory twice sees the rewritten bytes the second time:
// the version-29 key rounds rely on it, so the second digest must be that
// of the original bytes followed by the rewritten ones.
TEST_P(Sha1InPlaceVariants, SecondPassHashesTheRewrittenBytes) {
  const Bytes original = Pattern(128, 12);
  Bytes data = original;
  Sha1Context context;
  Sha1Init(&context);
  Sha1Update(&context, data.data(), 128, false);
  const Bytes afterFirst = data;
  Sha1Update(&context, data.data(), 128, false);
  uint32_t digest[5];
  Sha1Final(&context, digest, false);

  Bytes expected = original;
  expected.insert(expected.end(), afterFirst.begin(), afterFirst.end());
  EXPECT_EQ(DigestHex(digest), ReferenceDigestHex(expected));
  // Second call: 64 bytes through Buffer again, the rest rewritten again.
  EXPECT_EQ(ToHex(data.data() + 64, 64), ToHex(ReferenceSha1::InPlaceImage(afterFirst.data() + 64)));
}

INSTANTIATE_TEST_SUITE_P(Transforms, Sha1InPlaceVariants,
                         ::testing::Values(SHA1_IMPL_PORTABLE, SHA1_IMPL_HARDWARE), Sha1VariantName);
