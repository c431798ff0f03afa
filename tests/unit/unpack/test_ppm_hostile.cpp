// Guards the PPM decoder against streams no encoder made: random bytes after
// headers of every order and of small memory, and such streams continued by
// headers without reset after the decoder gave up in the middle of a byte
// (the case that resumes a half-done step). Every byte must come out as a
// value or -1, and nothing may read or write outside the model block or the
// input buffer (the sanitizer build and the fuzz target check the latter).
#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/unpack/ppm_test_support.h"

namespace {

// Decodes until -1 or limit bytes; returns how many bytes came out.
size_t DecodeUntilFailure(ContextModel& model, size_t limit) {
  size_t n = 0;
  for (; n < limit; n++) {
    const int c = model.NextByte();
    EXPECT_GE(c, -1);
    EXPECT_LE(c, 255);
    if (c < 0) break;
  }
  return n;
}

}  // namespace

TEST(PpmHostileStreams, RandomDataAfterEveryKindOfHeader) {
  size_t decoded = 0;
  for (uint32_t seed = 0; seed < 300; seed++) {
    TestRandom r(seed);
    std::vector<uint8_t> bytes;
    // A reset header with a random order and 1 to 2 MB, maybe an escape.
    const uint8_t flags = uint8_t(0xA0 | (1 + r.Below(31)) | (r.Below(2) ? 0x40 : 0));
    bytes.push_back(flags);
    bytes.push_back(uint8_t(r.Below(2)));
    if (flags & 0x40) bytes.push_back(uint8_t(r.Next()));
    // Zeros first for some seeds: they decode without escapes and grow the
    // model, so that the garbage after them meets a model with structure.
    const size_t zeros = r.Below(3) == 0 ? r.Below(20000) : 0;
    bytes.insert(bytes.end(), zeros, 0);
    for (int i = 0; i < 40000; i++) bytes.push_back(uint8_t(r.Next()));
    // Then headers without reset, each followed by more garbage.
    for (int block = 0; block < 3; block++) {
      bytes.push_back(r.Below(2) ? 0x80 : 0xC0);
      bytes.push_back(uint8_t(r.Next()));
      for (int i = 0; i < 20000; i++) bytes.push_back(uint8_t(r.Next()));
    }

    ContextModel model;
    PpmByteFeed feed(bytes);
    feed.Attach(model);
    int escape = 2;
    if (!model.StartBlock(escape)) continue;
    decoded += DecodeUntilFailure(model, 200000);
    // Continue where the decoder stopped, as a solid entry with a header
    // without reset would.
    for (int block = 0; block < 3; block++) {
      if (model.StartBlock(escape)) decoded += DecodeUntilFailure(model, 50000);
    }
  }
  EXPECT_GT(decoded, 0u);
}

// A model whose memory was freed (order 1) must not be used by a decoder
// that goes on without a header, as a solid entry in PPM mode would.
TEST(PpmHostileStreams, NoDecodingAfterTheModelWasFreed) {
  std::vector<uint8_t> bytes = {0xA5, 0, 0, 0, 0, 0};
  bytes.resize(200, 0);
  bytes.insert(bytes.end(), {0xA0, 0, 0, 0, 0, 0});
  bytes.resize(400, 0);
  ContextModel model;
  PpmByteFeed feed(bytes);
  feed.Attach(model);
  int escape = 2;
  ASSERT_TRUE(model.StartBlock(escape));
  for (int i = 0; i < 10; i++) ASSERT_GE(model.NextByte(), 0);
  // Skip to the second header by hand: it sits at byte 200.
  feed.Input.BytePos = 200;
  EXPECT_FALSE(model.StartBlock(escape));
  EXPECT_EQ(model.NextByte(), -1);
  EXPECT_EQ(model.NextByte(), -1);
}
