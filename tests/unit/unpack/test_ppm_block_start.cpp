// Guards the PPM block header and the model's first steps: how the flags
// byte selects reset, order, memory and a new escape byte; that a header
// without reset keeps the model and only restarts the range decoder; that
// order 1 frees the model; and that the first byte after a reset comes from
// the order-0 context of 256 symbols of weight 1 (WeightSum 257).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/unit/unpack/ppm_test_support.h"

namespace {

// A header followed by four range-coder bytes holding code, then zeros.
std::vector<uint8_t> Block(std::vector<uint8_t> header, uint32_t code = 0) {
  for (int i = 3; i >= 0; i--) header.push_back(uint8_t(code >> (8 * i)));
  header.resize(header.size() + 64, 0);
  return header;
}

struct Started {
  bool Ok;
  int Escape;
};

Started Start(ContextModel& model, const std::vector<uint8_t>& bytes, int escape = 2) {
  PpmByteFeed feed(bytes);
  feed.Attach(model);
  const bool ok = model.StartBlock(escape);
  return {ok, escape};
}

}  // namespace

TEST(PpmBlockStart, ResetFlagsSelectOrderAndMemory) {
  struct Case {
    uint8_t Flags;
    uint8_t MaxMB;
    int Order;
    uint32_t Megabytes;
  } cases[] = {
      {0xA5, 0, 6, 1},     // order 5 + 1, 1 MB
      {0xBF, 3, 64, 4},    // 32 -> 16 + 16 * 3
      {0xB0, 1, 19, 2},    // 17 -> 16 + 3
      {0xA1, 0, 2, 1},     // the lowest order
      {0xAF, 15, 16, 16},  // the highest order written as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Flags));
    ContextModel model;
    const Started s = Start(model, Block({c.Flags, c.MaxMB}));
    EXPECT_TRUE(s.Ok);
    EXPECT_EQ(s.Escape, 2);  // no 0x40: the escape byte stays
    EXPECT_EQ(model.ModelOrder, c.Order);
    EXPECT_EQ(model.Allocator.HeldSize, c.Megabytes << 20);
    EXPECT_EQ(model.OrderDrop, c.Order);
    EXPECT_EQ(model.RunScoreStart, -(c.Order < 12 ? c.Order : 12) - 1);
    EXPECT_EQ(model.StateCount(model.CurrentContext), 256u);
    EXPECT_EQ(model.WeightSum(model.CurrentContext), 257u);
  }
}

TEST(PpmBlockStart, EscapeByteComesAfterMemory) {
  ContextModel model;
  const Started s = Start(model, Block({0xE5, 0, 0x7F}));  // reset, escape, order 6
  EXPECT_TRUE(s.Ok);
  EXPECT_EQ(s.Escape, 0x7F);
  EXPECT_EQ(model.ModelOrder, 6);
  EXPECT_EQ(model.Allocator.HeldSize, 1u << 20);
}

TEST(PpmBlockStart, WithoutResetNeedsAModel) {
  for (uint8_t flags : {uint8_t(0x80), uint8_t(0xC0)}) {
    ContextModel model;
    EXPECT_FALSE(Start(model, Block({flags, 0x33})).Ok);
    EXPECT_EQ(model.Allocator.HeldSize, 0u);
  }
}

// 0xC0 on a model that holds memory: a new escape byte and a fresh range
// decoder; the statistics and the memory stay exactly as they were.
TEST(PpmBlockStart, EscapeWithoutResetKeepsTheModel) {
  ContextModel model;
  // Decode a few bytes so that the model is no longer fresh (a code of 0
  // always takes the first state, so this stream never escapes).
  {
    const std::vector<uint8_t> bytes = Block({0xA5, 0}, 0);
    PpmByteFeed feed(bytes);
    feed.Attach(model);
    int escape = 2;
    ASSERT_TRUE(model.StartBlock(escape));
    for (int i = 0; i < 20; i++) ASSERT_GE(model.NextByte(), 0);
  }
  const uint32_t held = model.Allocator.HeldSize;
  std::vector<uint8_t> before(model.Mem(), model.Mem() + model.Allocator.AddressableSize());
  const uint32_t context = model.CurrentContext;
  const uint32_t matched = model.MatchedState;
  const uint32_t textPos = model.Allocator.TextPos;
  const uint8_t* memory = model.Mem();

  const Started s = Start(model, Block({0xC0, 0x09}, 0x12345678));
  EXPECT_TRUE(s.Ok);
  EXPECT_EQ(s.Escape, 0x09);
  EXPECT_EQ(model.Coder.Low, 0u);
  EXPECT_EQ(model.Coder.Range, 0xFFFFFFFFu);
  EXPECT_EQ(model.Coder.Code, 0x12345678u);
  EXPECT_EQ(model.Mem(), memory);
  EXPECT_EQ(model.Allocator.HeldSize, held);
  EXPECT_EQ(model.CurrentContext, context);
  EXPECT_EQ(model.MatchedState, matched);
  EXPECT_EQ(model.Allocator.TextPos, textPos);
  EXPECT_EQ(0, std::memcmp(before.data(), model.Mem(), before.size()));
}

TEST(PpmBlockStart, OrderOneFailsAndFreesTheModel) {
  ContextModel model;
  ASSERT_TRUE(Start(model, Block({0xA5, 0})).Ok);
  ASSERT_NE(model.Allocator.HeldSize, 0u);
  EXPECT_FALSE(Start(model, Block({0xA0, 0})).Ok);
  EXPECT_EQ(model.Allocator.HeldSize, 0u);
  EXPECT_EQ(model.NextByte(), -1);
  // Without memory a header without reset fails too.
  EXPECT_FALSE(Start(model, Block({0x80})).Ok);
  EXPECT_EQ(model.NextByte(), -1);
}

TEST(PpmBlockStart, ResetKeepsTheBlockOfTheSameSize) {
  ContextModel model;
  ASSERT_TRUE(Start(model, Block({0xA5, 1})).Ok);
  const uint8_t* first = model.Mem();
  ASSERT_TRUE(Start(model, Block({0xA8, 1})).Ok);  // same 2 MB, order 9
  EXPECT_EQ(model.Mem(), first);
  EXPECT_EQ(model.ModelOrder, 9);
  ASSERT_TRUE(Start(model, Block({0xA8, 2})).Ok);  // 3 MB: a new block
  EXPECT_EQ(model.Allocator.HeldSize, 3u << 20);
}

// After a reset the order-0 context gives every symbol weight 1 out of 257:
// a code value inside symbol s's share decodes to s, and s's weight grows.
TEST(PpmBlockStart, FirstByteComesFromTheOrderZeroContext) {
  const uint32_t share = 0xFFFFFFFFu / 257;
  for (uint32_t symbol : {0u, 'A' + 0u, 200u, 255u}) {
    SCOPED_TRACE(symbol);
    ContextModel model;
    PpmByteFeed feed(Block({0xA5, 0}, symbol * share + share / 2));
    int escape = 2;
    bool started = false;
    const std::vector<int> decoded = DecodePpmBlock(model, feed, 1, escape, started);
    ASSERT_TRUE(started);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], int(symbol));
    // The root is the context the first byte came from; its state for the
    // symbol now weighs 1 + 4, and the sum grew by 4.
    const uint32_t root = model.Allocator.HeldSize - PPM_UNIT_SIZE;  // the first context taken
    EXPECT_EQ(model.WeightSum(root), 261u);
    const uint32_t state = model.FindState(root, symbol);
    ASSERT_NE(state, 0u);
    EXPECT_EQ(model.Weight(state), 5u);
  }
}
