// Guards that the LZ encoder uses the cheaper codings the stream offers,
// not only literals and plain matches: repeats of the last match, recent
// distances, length-2 short distances, the low-distance repeat symbol,
// delta-coded block headers and, for a solid entry, the tables in force.
// Every stream is also decoded back, so a choice is only counted when the
// decoder agrees with it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pack/lz_encoder.h"
#include "tests/unit/unpack/lz_test_support.h"

namespace {

// Records of 16 bytes, each a fresh first byte and the rest of an earlier
// record: far matches at distances that are multiples of 16, whose low
// distance bits therefore repeat.
std::vector<uint8_t> Records(size_t n) {
  std::mt19937 random(3);
  std::vector<uint8_t> v;
  for (int i = 0; i < 200 * 16; i++) v.push_back(uint8_t(random()));
  while (v.size() < n) {
    const size_t from = (v.size() / 16 - 1 - random() % 150) * 16;
    v.push_back(uint8_t(random()));
    for (int j = 1; j < 16; j++) v.push_back(v[from + j]);
  }
  return v;
}

// Text with runs, short repeats and numbers: "abab", "x  x", words.
std::vector<uint8_t> Prose(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* pieces[] = {"lorem ", "ipsum ", "abababab", "--", "\n\n", "dolor sit ", "q", "zz ",
                                 "amet, ", "1,2,", "1,3,", "(x)(y)"};
  std::string s;
  while (s.size() < n) {
    s += pieces[random() % 12];
    if (random() % 4 == 0) s += std::to_string(random() % 1000);
  }
  s.resize(n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Rows of 16 equal bytes followed by a two-byte row counter: after the
// first rows every row is the last match again (distance 18, length 17:
// the counter's high byte and the 16 bytes), then one literal.
std::vector<uint8_t> Rows(size_t n) {
  std::vector<uint8_t> v;
  const std::string row = "row of sixteen b";
  for (uint32_t i = 0; v.size() < n; i++) {
    v.insert(v.end(), row.begin(), row.end());
    v.push_back(uint8_t(i));
    v.push_back(uint8_t(i >> 8));
  }
  return v;
}

std::vector<uint8_t> PackAndCheck(LzEncoder& encoder, DecodeHarness& h, const std::vector<uint8_t>& data,
                                  bool solid) {
  VectorByteSink sink;
  encoder.EncodeEntry(data.data(), data.size(), solid, sink);
  EXPECT_TRUE(h.Decode(sink.Bytes, int64_t(data.size()), solid) == data);
  return sink.Bytes;
}

class LzEncoderChoices : public ::testing::TestWithParam<LzLevel> {};

}  // namespace

TEST_P(LzEncoderChoices, ProseUsesEveryMatchKind) {
  LzEncoder encoder(GetParam());
  DecodeHarness h;
  PackAndCheck(encoder, h, Prose(3 << 20, 4), false);
  const LzEncoderStats& s = encoder.Stats();
  EXPECT_GT(s.Literals, 0u);
  EXPECT_GT(s.Matches, 0u);
  EXPECT_GT(s.RecentRepeats, 0u);
  EXPECT_GT(s.ShortMatches, 0u);
  // Several blocks: the later headers are cheaper as deltas.
  EXPECT_GT(s.Headers, 1u);
  EXPECT_GT(s.DeltaHeaders, 0u);
}

TEST_P(LzEncoderChoices, RowsRepeatTheLastMatch) {
  LzEncoder encoder(GetParam());
  DecodeHarness h;
  PackAndCheck(encoder, h, Rows(100000), false);
  EXPECT_GT(encoder.Stats().LastMatchRepeats, 5000u);  // of 5556 rows
}

TEST_P(LzEncoderChoices, RecordsUseTheLowDistanceRepeat) {
  LzEncoder encoder(GetParam());
  DecodeHarness h;
  PackAndCheck(encoder, h, Records(1 << 20), false);
  EXPECT_GT(encoder.Stats().LowRepeats, 0u);
}

// A small solid entry like the one before it goes on with its tables
// instead of paying for a header.
TEST_P(LzEncoderChoices, SmallSolidEntryKeepsTheTables) {
  LzEncoder encoder(GetParam());
  DecodeHarness h;
  PackAndCheck(encoder, h, Prose(50000, 6), false);
  const uint64_t headers = encoder.Stats().Headers;
  const std::vector<uint8_t> second = Prose(2000, 7);
  const std::vector<uint8_t> packed = PackAndCheck(encoder, h, second, true);
  EXPECT_EQ(encoder.Stats().Headers, headers);
  EXPECT_EQ(encoder.Stats().KeptTables, 1u);
  LzEncoder alone(GetParam());
  VectorByteSink sink;
  alone.EncodeEntry(second.data(), second.size(), false, sink);
  EXPECT_LT(packed.size(), sink.Bytes.size());
}

// Best parses by prices: on prose, records and a mix with far repeats its
// streams are smaller than the lazy parse of normal, fed whole or in
// pieces that cut its spans elsewhere (the stream is the same).
TEST(LzEncoderParse, PricedParseBeatsTheLazyOne) {
  std::vector<uint8_t> mixed = Prose(150000, 8);
  const std::vector<uint8_t> rows = Rows(30000), records = Records(100000);
  mixed.insert(mixed.end(), rows.begin(), rows.end());
  mixed.insert(mixed.end(), records.begin(), records.end());
  mixed.insert(mixed.end(), mixed.begin() + 1000, mixed.begin() + 120000);
  const std::vector<uint8_t> inputs[] = {Prose(200000, 9), Records(200000), mixed};
  for (const std::vector<uint8_t>& data : inputs) {
    DecodeHarness h;
    LzEncoder normal(LzLevel::Normal), best(LzLevel::Best), pieces(LzLevel::Best);
    const size_t lazy = PackAndCheck(normal, h, data, false).size();
    const std::vector<uint8_t> priced = PackAndCheck(best, h, data, false);
    EXPECT_LT(priced.size(), lazy - lazy / 100);
    VectorByteSink sink;
    pieces.StartEntry(false);
    for (size_t at = 0; at < data.size(); at += 1000)
      pieces.Encode(data.data() + at, std::min<size_t>(1000, data.size() - at), sink);
    pieces.FinishEntry(sink);
    EXPECT_TRUE(sink.Bytes == priced);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LzEncoderChoices,
                         ::testing::Values(LzLevel::Fast, LzLevel::Normal, LzLevel::Best));
