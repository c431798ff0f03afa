// Guards the SHA-1 digests: the FIPS 180 examples and the block-boundary
// messages of sha1.txt, hashed in one piece and in awkward pieces, with
// either PreserveInput setting, through each transform variant. With
// PreserveInput the message bytes must come back unchanged.
#include <string>

#include "crypt/sha1.h"
#include "crypt_test_util.h"

using namespace crypt_test;

class Sha1Vectors : public Sha1Variants {};

namespace {

Bytes MessageOf(const std::vector<std::string>& row) {
  if (row[0] == "million-a") return Bytes(1000000, 'a');
  return FromHex(row[1]);
}

std::string HashInPieces(Bytes message, const std::vector<size_t>& pieces, bool preserveInput) {
  Sha1Context context;
  Sha1Init(&context);
  size_t offset = 0;
  for (size_t i = 0; offset < message.size(); i++) {
    size_t n = pieces.empty() ? message.size() : pieces[i % pieces.size()];
    if (n > message.size() - offset) n = message.size() - offset;
    Sha1Update(&context, message.data() + offset, uint32_t(n), preserveInput);
    offset += n;
  }
  uint32_t digest[5];
  Sha1Final(&context, digest, preserveInput);
  return DigestHex(digest);
}

}  // namespace

TEST_P(Sha1Vectors, KnownAnswersInOnePieceLeaveInputUnchanged) {
  const auto rows = ReadVectorFile("sha1.txt");
  ASSERT_GE(rows.size(), 14u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    Bytes message = MessageOf(row);
    const Bytes original = message;
    Sha1Context context;
    Sha1Init(&context);
    Sha1Update(&context, message.data(), uint32_t(message.size()), true);
    uint32_t digest[5];
    Sha1Final(&context, digest, true);
    EXPECT_EQ(DigestHex(digest), row[2]);
    EXPECT_TRUE(message == original);
  }
}

// In-place transforms change later bytes of the buffer, but never before
// they are hashed: the digest of one call is the standard one either way.
TEST_P(Sha1Vectors, KnownAnswersWithoutPreserveInput) {
  for (const auto& row : ReadVectorFile("sha1.txt")) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(HashInPieces(MessageOf(row), {}, false), row[2]);
  }
}

TEST_P(Sha1Vectors, PiecesAcrossBlockBoundaries) {
  const std::vector<std::vector<size_t>> splits = {
      {1}, {3}, {63}, {64}, {65}, {7, 57}, {100, 1, 27}, {128, 5}};
  for (const auto& row : ReadVectorFile("sha1.txt")) {
    if (row[0] == "million-a") continue;
    for (const auto& split : splits) {
      SCOPED_TRACE(row[0] + " split " + std::to_string(split[0]));
      EXPECT_EQ(HashInPieces(MessageOf(row), split, true), row[2]);
    }
  }
}

TEST_P(Sha1Vectors, DigestIsTheFiveStateWords) {
  uint8_t abc[3] = {'a', 'b', 'c'};
  Sha1Context context;
  Sha1Init(&context);
  Sha1Update(&context, abc, 3, true);
  uint32_t digest[5];
  Sha1Final(&context, digest, true);
  const uint32_t expected[5] = {0xA9993E36u, 0x4706816Au, 0xBA3E2571u, 0x7850C26Cu, 0x9CD0D89Du};
  for (int i = 0; i < 5; i++) EXPECT_EQ(digest[i], expected[i]) << i;
}

// The bit count is two 32-bit halves with a carry from the low one.
TEST(Sha1Context, BitCountCarriesIntoHighWord) {
  Sha1Context context;
  Sha1Init(&context);
  std::memset(context.Buffer, 0, sizeof(context.Buffer));
  context.BitCount[0] = 0xFFFFFFF8u;  // 63 bytes waiting
  uint8_t byte = 0;
  Sha1Update(&context, &byte, 1, true);
  EXPECT_EQ(context.BitCount[0], 0u);
  EXPECT_EQ(context.BitCount[1], 1u);
  Sha1Update(&context, &byte, 1, true);
  EXPECT_EQ(context.BitCount[0], 8u);
  EXPECT_EQ(context.BitCount[1], 1u);
}

TEST_P(Sha1Vectors, FinishedContextHoldsZeros) {
  Bytes message = Pattern(100, 1);
  Sha1Context context;
  Sha1Init(&context);
  Sha1Update(&context, message.data(), 100, true);
  uint32_t digest[5];
  Sha1Final(&context, digest, true);
  Sha1Context zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof(zero)), 0);
}

// A copy taken mid-stream finishes with the digest of the bytes so far and
// leaves the original running: the key set-up samples its vector that way.
TEST_P(Sha1Vectors, CopiedContextFinishesIndependently) {
  const Bytes message = Pattern(300, 7);
  for (size_t cut : {size_t(0), size_t(10), size_t(64), size_t(150)}) {
    SCOPED_TRACE(cut);
    Bytes work = message;
    Sha1Context context;
    Sha1Init(&context);
    Sha1Update(&context, work.data(), uint32_t(cut), true);
    Sha1Context copy = context;
    uint32_t digest[5];
    Sha1Final(&copy, digest, true);
    EXPECT_EQ(DigestHex(digest), ReferenceDigestHex(Bytes(message.begin(), message.begin() + cut)));
    Sha1Update(&context, work.data() + cut, uint32_t(message.size() - cut), true);
    Sha1Final(&context, digest, true);
    EXPECT_EQ(DigestHex(digest), ReferenceDigestHex(message));
  }
}

INSTANTIATE_TEST_SUITE_P(Transforms, Sha1Vectors,
                         ::testing::Values(SHA1_IMPL_PORTABLE, SHA1_IMPL_HARDWARE), Sha1VariantName);
