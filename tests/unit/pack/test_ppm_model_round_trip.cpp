// Guards the PPM model as encoder and decoder twins: symbols coded by the
// packer's PpmEncoder decode to the same symbols through the module's
// ContextModel, for prose, source code and binary data at orders 2 to 64 and
// model sizes from 1 MB, including inputs that fill a 1 MB model many times
// over (the restart path). After each run both models must hold the same
// memory byte for byte and the same state, which catches a divergence even
// where it has not yet changed a decoded byte.
#include <gtest/gtest.h>

#include <cstring>

#include "pack/ppm_encoder.h"
#include "tests/unit/unpack/ppm_test_support.h"

namespace {

enum Corpus { TEXT, SOURCE, BINARY, NOISE };

std::vector<uint8_t> MakeCorpus(Corpus kind, size_t size) {
  switch (kind) {
    case TEXT:
      return SyntheticText(size, 1);
    case SOURCE:
      return SourceCorpus(size);
    case BINARY:
      return BinaryCorpus(size, 2);
    default:
      return RandomBytes(size, 3);
  }
}

const char* CorpusName(Corpus kind) {
  static const char* names[] = {"text", "source", "binary", "noise"};
  return names[kind];
}

// Packs data as one reset block of raw model symbols and flushes.
std::vector<uint8_t> EncodeBlock(PpmEncoder& encoder, const std::vector<uint8_t>& data, int order, int mb) {
  std::vector<uint8_t> packed;
  encoder.StartBlock(true, order, mb, 2, false, packed);
  for (uint8_t b : data) {
    if (!encoder.EncodeSymbol(b, packed)) {
      ADD_FAILURE() << "encoder refused a symbol";
      break;
    }
  }
  encoder.Coder.Flush(packed);
  return packed;
}

void ExpectSameModel(const ContextModel& a, const ContextModel& b) {
  ASSERT_EQ(a.Allocator.HeldSize, b.Allocator.HeldSize);
  EXPECT_EQ(0, std::memcmp(a.Allocator.MemBegin, b.Allocator.MemBegin, a.Allocator.AddressableSize()));
  EXPECT_EQ(a.CurrentContext, b.CurrentContext);
  EXPECT_EQ(a.MatchedState, b.MatchedState);
  EXPECT_EQ(a.OrderDrop, b.OrderDrop);
  EXPECT_EQ(a.RunScore, b.RunScore);
  EXPECT_EQ(a.Allocator.TextPos, b.Allocator.TextPos);
  EXPECT_EQ(a.Allocator.GapLow, b.Allocator.GapLow);
  EXPECT_EQ(a.Allocator.GapHigh, b.Allocator.GapHigh);
  EXPECT_EQ(a.MemoryRestarts, b.MemoryRestarts);
  EXPECT_EQ(0, std::memcmp(a.BinaryProb, b.BinaryProb, sizeof(a.BinaryProb)));
  EXPECT_EQ(0, std::memcmp(a.SeeContexts, b.SeeContexts, sizeof(a.SeeContexts)));
}

struct RoundTripCase {
  Corpus Kind;
  size_t Size;
  int Order;
  int MegaBytes;
  uint32_t MinRestarts;  // the run must fill the model at least this often
};

void RunRoundTrip(const RoundTripCase& c) {
  SCOPED_TRACE(std::string(CorpusName(c.Kind)) + " order " + std::to_string(c.Order) + " " +
               std::to_string(c.MegaBytes) + " MB");
  const std::vector<uint8_t> data = MakeCorpus(c.Kind, c.Size);
  PpmEncoder encoder;
  const std::vector<uint8_t> packed = EncodeBlock(encoder, data, c.Order, c.MegaBytes);

  ContextModel decoder;
  PpmByteFeed feed(packed);
  int escape = 2;
  bool started = false;
  const std::vector<int> decoded = DecodePpmBlock(decoder, feed, data.size(), escape, started);
  ASSERT_TRUE(started);
  ASSERT_EQ(decoded.size(), data.size());
  size_t firstDifference = data.size();
  for (size_t i = 0; i < data.size(); i++)
    if (decoded[i] != data[i]) {
      firstDifference = i;
      break;
    }
  ASSERT_EQ(firstDifference, data.size()) << "decoded " << decoded[firstDifference] << " for "
                                          << int(data[firstDifference]);
  EXPECT_EQ(feed.Consumed(), packed.size());
  ExpectSameModel(encoder.Model, decoder);
  EXPECT_GE(decoder.MemoryRestarts, c.MinRestarts);
  if (c.Kind != NOISE) {
    EXPECT_LT(packed.size(), data.size() / 2);
  }
}

}  // namespace

TEST(PpmModelRoundTrip, OrdersAndCorpora) {
  // Orders as the block header can give them (32 is written as 31).
  const RoundTripCase cases[] = {
      {TEXT, 300000, 2, 1, 0},    {TEXT, 300000, 6, 1, 0},    {TEXT, 300000, 8, 2, 0},
      {TEXT, 300000, 16, 4, 0},   {TEXT, 200000, 31, 8, 0},   {TEXT, 200000, 64, 16, 0},
      {SOURCE, 300000, 2, 1, 0},  {SOURCE, 300000, 6, 1, 0},  {SOURCE, 300000, 8, 3, 0},
      {SOURCE, 200000, 16, 1, 0}, {SOURCE, 200000, 31, 5, 0}, {SOURCE, 200000, 64, 2, 0},
      {BINARY, 300000, 2, 1, 0},  {BINARY, 300000, 6, 1, 0},  {BINARY, 300000, 8, 7, 0},
      {BINARY, 200000, 16, 2, 0}, {BINARY, 200000, 31, 3, 0}, {BINARY, 200000, 64, 32, 0},
      {NOISE, 100000, 6, 1, 0},   {NOISE, 60000, 64, 1, 0},
  };
  for (const RoundTripCase& c : cases) RunRoundTrip(c);
}

// A 1 MB model runs out of memory again and again: each restart must happen
// at the same byte on both sides, with every allocator path (gap, free lists,
// splitting, gluing, units from the text area) used in between.
TEST(PpmModelRoundTrip, OneMegabyteModelRestartsManyTimes) {
  const RoundTripCase cases[] = {
      {BINARY, 1500000, 16, 1, 8},
      {TEXT, 1500000, 64, 1, 4},
      {SOURCE, 1000000, 8, 1, 1},
      {NOISE, 500000, 4, 1, 4},
  };
  for (const RoundTripCase& c : cases) RunRoundTrip(c);
}

// Big models and inputs: run with --gtest_also_run_disabled_tests.
TEST(PpmModelRoundTrip, DISABLED_LargeModels) {
  const RoundTripCase cases[] = {
      {TEXT, 40000000, 8, 256, 0},
      {BINARY, 30000000, 64, 256, 0},
      {SOURCE, 20000000, 16, 128, 0},
      {TEXT, 30000000, 31, 64, 0},
  };
  for (const RoundTripCase& c : cases) RunRoundTrip(c);
}
