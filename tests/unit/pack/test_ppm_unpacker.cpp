// Guards PPM blocks inside the module's real decoder (the Unpacker reading
// from an archive file into memory): entries packed by the "ppmd" encoder,
// solid entries that continue the model and the window, and entries that
// mix LZ and PPM blocks in both directions (an LZ new-table mark followed
// by a PPM header; the PPM escape code 0 followed by an LZ header), with
// copies of either kind reaching into bytes the other kind decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "tests/unit/unpack/lz_test_support.h"
#include "tests/unit/unpack/ppm_test_support.h"

namespace {

std::vector<uint8_t> PackEntry(PpmEntryEncoder& encoder, const std::vector<uint8_t>& data, bool solid) {
  std::vector<uint8_t> packed;
  encoder.StartEntry(data.size(), solid);
  encoder.Encode(data.data(), data.size(), packed);
  encoder.FinishEntry(packed);
  EXPECT_TRUE(encoder.Ok());
  return packed;
}

void ExpectSame(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  size_t same = 0;
  while (same < got.size() && got[same] == want[same]) same++;
  EXPECT_EQ(same, want.size()) << "first difference at " << same;
}

std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

}  // namespace

TEST(PpmInUnpacker, PackedEntriesDecode) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    int Order;
    int MegaBytes;
  } cases[] = {
      {"text", SyntheticText(1500000, 51), 6, 1},  // restarts, two chunks
      {"binary", BinaryCorpus(500000, 52), 16, 4},
      {"noise and escape bytes", RandomBytes(100000, 53), 2, 1},
      {"source", SourceCorpus(300000), 64, 8},
      // More than the 4 MB window: runs of plain bytes stop at the window's
      // end and at the flush margin.
      {"window wraps", SyntheticText(5000000, 54), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PpmSettings settings;
    settings.Order = c.Order;
    settings.MegaBytes = c.MegaBytes;
    PpmEntryEncoder encoder(settings);
    DecodeHarness h;
    ExpectSame(h.Decode(PackEntry(encoder, c.Data, false), int64_t(c.Data.size()), false), c.Data);
  }
}

// Solid entries continue the model and the window; a non-solid entry in
// between starts afresh (escape byte 2, new model).
TEST(PpmInUnpacker, SolidEntriesContinue) {
  const std::vector<uint8_t> entries[] = {SyntheticText(200000, 61), BinaryCorpus(100000, 62),
                                          std::vector<uint8_t>(), SyntheticText(200000, 61),
                                          SourceCorpus(100000)};
  const bool solid[] = {false, true, true, true, false};
  PpmSettings settings;
  settings.Order = 8;
  settings.MegaBytes = 2;
  PpmEntryEncoder encoder(settings);
  DecodeHarness h;
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> packed = PackEntry(encoder, entries[i], solid[i]);
    ExpectSame(h.Decode(packed, int64_t(entries[i].size()), solid[i]), entries[i]);
  }
}

// One entry: LZ literals, a new-table mark, a PPM block (with a PPM copy of
// LZ bytes), escape 0 and an LZ block whose match copies PPM bytes, then
// the end mark. The next solid entry goes on in LZ with the same tables.
TEST(PpmInUnpacker, LzAndPpmBlocksInOneEntry) {
  UniformStream s;
  s.Header();
  for (char ch : std::string("lz-part one;")) s.Literal(uint8_t(ch));
  s.EndNewTables();
  s.W.Align();

  std::vector<uint8_t> ppm;
  PpmEncoder encoder;
  encoder.StartBlock(true, 6, 1, 2, false, ppm);
  for (char ch : std::string("ppm part, escape \x02 too;")) ASSERT_TRUE(encoder.EncodeLiteral(uint8_t(ch), ppm));
  // 40 bytes from 35 back, the start of the window: "lz-part one;..." and on.
  ASSERT_TRUE(encoder.EncodeMatch(35, 40, ppm));
  ASSERT_TRUE(encoder.EncodeRun(6, ppm));
  ASSERT_TRUE(encoder.EncodeNewBlock(ppm));
  s.W.Bytes.insert(s.W.Bytes.end(), ppm.begin(), ppm.end());

  s.Header();
  s.Literal('!');
  s.Match(8, 40);  // into the PPM part
  s.EndEntry(false);

  std::string expected = "lz-part one;ppm part, escape \x02 too;";
  for (int i = 0; i < 40; i++) {
    const char copied = expected[expected.size() - 35];
    expected.push_back(copied);
  }
  expected.append(6, expected.back());
  expected.push_back('!');
  for (int i = 0; i < 8; i++) {
    const char copied = expected[expected.size() - 40];
    expected.push_back(copied);
  }

  DecodeHarness h;
  const std::vector<uint8_t> got = h.Decode(s.W.Bytes, int64_t(expected.size()), false);
  EXPECT_EQ(std::string(got.begin(), got.end()), expected);

  // The tables were kept ("00"): a solid entry continues in LZ at once.
  UniformStream next;
  next.MainWidth = s.MainWidth;
  next.Literal('#');
  next.EndEntry(false);
  EXPECT_EQ(h.Decode(next.W.Bytes, 1, true), Bytes("#"));
}

// An entry that ends in PPM mode (escape 2) leaves the tables unusable, so
// the next solid entry starts with a header: here a PPM header without
// reset, whose model still knows the first entry's text.
TEST(PpmInUnpacker, SolidEntryAfterPpmReadsAHeader) {
  PpmEncoder encoder;
  std::vector<uint8_t> first;
  encoder.StartBlock(true, 4, 1, 2, false, first);
  const std::vector<uint8_t> text = SyntheticText(5000, 71);
  for (uint8_t b : text) ASSERT_TRUE(encoder.EncodeLiteral(b, first));
  ASSERT_TRUE(encoder.EncodeEnd(first));

  std::vector<uint8_t> second;
  encoder.StartBlock(false, 4, 1, 0x07, false, second);
  for (uint8_t b : text) ASSERT_TRUE(encoder.EncodeLiteral(b, second));
  ASSERT_TRUE(encoder.EncodeEnd(second));
  EXPECT_LT(second.size(), first.size() * 2 / 3);

  DecodeHarness h;
  ExpectSame(h.Decode(first, int64_t(text.size()), false), text);
  ExpectSame(h.Decode(second, int64_t(text.size()), true), text);
}

// A broken PPM stream inside an entry writes what came before and stops;
// the decoder never hands out more than ExpectedSize.
TEST(PpmInUnpacker, BrokenStreamEndsTheEntry) {
  PpmEntryEncoder encoder{PpmSettings()};
  const std::vector<uint8_t> data = SyntheticText(100000, 81);
  std::vector<uint8_t> packed = PackEntry(encoder, data, false);
  for (size_t i = packed.size() / 2; i < packed.size(); i++) packed[i] = uint8_t(i * 131);
  DecodeHarness h;
  const std::vector<uint8_t> out = h.Decode(packed, int64_t(data.size()), false);
  EXPECT_LE(out.size(), data.size());
  // The first half decodes as it was.
  ASSERT_GT(out.size(), 1000u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, data.begin()));
}
