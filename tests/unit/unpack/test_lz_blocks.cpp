// Guards block headers and entry boundaries of the LZ decoder: absolute and
// delta-coded lengths, the escapes of the code-length table and of the
// length stream, the three end marks and what a solid successor inherits,
// ExpectedSize as a hard limit on output, version dispatch, and the seams
// where PPM blocks and filter records end an entry.
#include <gtest/gtest.h>

#include "tests/unit/unpack/lz_test_support.h"

namespace {

std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

void PutLiterals(UniformStream& s, const char* text) {
  for (const char* p = text; *p; p++) s.Literal(uint8_t(*p));
}

}  // namespace

TEST(LzBlocks, DeltaLengthsAddToThePreviousBlock) {
  UniformStream s;
  s.Header();
  PutLiterals(s, "ab");
  s.EndNewTables();
  s.HeaderDelta(0);  // same tables again
  PutLiterals(s, "cd");
  s.EndNewTables();
  s.HeaderDelta(1);  // every code one bit longer: main 10 bits, ...
  PutLiterals(s, "ef");
  s.Match(3, 6);
  s.EndNewTables();
  s.HeaderDelta(15);  // (x + previous) mod 16: one shorter again
  PutLiterals(s, "g");
  s.EndEntry(false);
  DecodeHarness h;
  EXPECT_EQ(h.Decode(s.W.Bytes, 10, false), Bytes("abcdefabcg"));
}

TEST(LzBlocks, AbsoluteLengthsIgnoreThePreviousBlock) {
  UniformStream s;
  s.Header(10, 6, 5, 5);
  PutLiterals(s, "ab");
  s.EndNewTables();
  s.Header(9, 7, 5, 5);  // bit 14 clear: no delta, whatever came before
  PutLiterals(s, "c");
  s.Match(3, 3);
  s.EndEntry(false);
  DecodeHarness h;
  EXPECT_EQ(h.Decode(s.W.Bytes, 6, false), Bytes("abcabc"));
}

// A header written with every escape: zero runs and the length 15 in the
// code-length table, repeats (16, 17) and zero runs (18, 19) in the 404.
TEST(LzBlocks, CodeLengthEscapes) {
  TestBitWriter w;
  w.Put(0, 2);  // LZ, absolute
  // Code-length table: symbols 5, 6, 9, 16-19 get 3 bits, symbol 10 gets
  // 15, the rest none. Canonical 3-bit codes in symbol order: 5=000,
  // 6=001, 9=010, 16=011, 17=100, 18=101, 19=110.
  w.Put(15, 4), w.Put(3, 4);  // five zeros (0-4)
  w.Put(3, 4), w.Put(3, 4);   // 5, 6
  w.Put(0, 4), w.Put(0, 4);   // 7, 8
  w.Put(3, 4);                // 9
  w.Put(15, 4), w.Put(0, 4);  // 10: length 15
  w.Put(15, 4), w.Put(3, 4);  // five zeros (11-15)
  for (int i = 16; i < 20; i++) w.Put(3, 4);
  // Main: 9, then 17 three times (138 + 138 + 22 more 9s).
  w.Put(2, 3);
  w.Put(4, 3), w.Put(138 - 11, 7);
  w.Put(4, 3), w.Put(138 - 11, 7);
  w.Put(4, 3), w.Put(22 - 11, 7);
  // Distance: 6, then 16 (repeat 3-10) six times: 1 + 50 + 9.
  w.Put(1, 3);
  for (int i = 0; i < 5; i++) w.Put(3, 3), w.Put(10 - 3, 3);
  w.Put(3, 3), w.Put(9 - 3, 3);
  // Low distance: 19, seventeen zeros.
  w.Put(6, 3), w.Put(17 - 11, 7);
  // Length: 18 (three zeros), then 5, then 16 runs: 3 + 1 + 10 + 10 + 4.
  w.Put(5, 3), w.Put(0, 3);
  w.Put(0, 3);
  w.Put(3, 3), w.Put(7, 3);
  w.Put(3, 3), w.Put(7, 3);
  w.Put(3, 3), w.Put(1, 3);
  // Symbols: main codes are 9 bits, distance slots 6 bits.
  w.Put('o', 9), w.Put('k', 9);
  w.Put(271 + 0, 9), w.Put(1, 6);  // match of 3 at distance 2
  w.Put(256, 9), w.Put(0, 2);
  DecodeHarness h;
  EXPECT_EQ(h.Decode(w.Bytes, 5, false), Bytes("okoko"));
}

TEST(LzBlocks, RepeatAtTheFirstLengthFailsTheHeader) {
  TestBitWriter w;
  w.Put(0, 2);
  for (int i = 0; i < 20; i++) w.Put(5, 4);
  w.Put(16, 5), w.Put(0, 3);  // repeat of a length that does not exist yet
  for (int i = 0; i < 500; i++) w.Put(9, 5);
  w.Put('a', 9);
  DecodeHarness h;
  EXPECT_TRUE(h.Decode(w.Bytes, 1, false).empty());
}

TEST(LzBlocks, EndMarkWithNewTablesFollowingAtOnce) {
  UniformStream s;
  s.Header();
  PutLiterals(s, "ab");
  s.EndNewTables();
  s.Header(10, 6, 5, 5);
  PutLiterals(s, "cd");
  s.EndEntry(false);
  DecodeHarness h;
  EXPECT_EQ(h.Decode(s.W.Bytes, 4, false), Bytes("abcd"));
}

// "00": the next solid entry goes on with the tables, the window and the
// recent distances, without a header of its own.
TEST(LzBlocks, SolidEntryKeepsTablesAfterEndMarkZeroZero) {
  DecodeHarness h;
  UniformStream first;
  first.Header();
  PutLiterals(first, "solid ");
  first.Match(3, 2);  // "d "  + "d": "solid d d"? see below
  first.EndEntry(false);
  EXPECT_EQ(h.Decode(first.W.Bytes, 9, false), Bytes("solid d d"));
  EXPECT_TRUE(UnpackerTestAccess::TablesValid(*h.Decoder));

  UniformStream second;  // same code widths, no header
  second.Repeat(0, 4);   // distance 2 from the first entry
  second.Match(5, 13);   // reaches back into the first entry
  second.EndEntry(false);
  EXPECT_EQ(h.Decode(second.W.Bytes, 9, true), Bytes(" d dsolid"));
}

// An empty file inside a solid stream has no packed bytes at all: it
// decodes nothing, and the next entry finds the window, the tables and the
// recent distances as the entry before left them.
TEST(LzBlocks, EmptySolidEntryLeavesTheStreamAsItWas) {
  DecodeHarness h;
  UniformStream first;
  first.Header();
  PutLiterals(first, "solid ");
  first.Match(3, 2);
  first.EndEntry(false);
  EXPECT_EQ(h.Decode(first.W.Bytes, 9, false), Bytes("solid d d"));
  const uint32_t windowPos = UnpackerTestAccess::WindowPos(*h.Decoder);
  EXPECT_TRUE(h.Decode({}, 0, true).empty());
  EXPECT_EQ(UnpackerTestAccess::WindowPos(*h.Decoder), windowPos);

  UniformStream second;
  second.Repeat(0, 4);
  second.Match(5, 13);
  second.EndEntry(false);
  EXPECT_EQ(h.Decode(second.W.Bytes, 9, true), Bytes(" d dsolid"));
}

// "01": the entry ends and the next solid entry starts with new tables.
TEST(LzBlocks, EndMarkZeroOneMakesTheNextSolidEntryReadTables) {
  DecodeHarness h;
  UniformStream first;
  first.Header();
  PutLiterals(first, "abc");
  first.EndEntry(true);
  EXPECT_EQ(h.Decode(first.W.Bytes, 3, false), Bytes("abc"));
  EXPECT_FALSE(UnpackerTestAccess::TablesValid(*h.Decoder));

  UniformStream second;
  second.Header(10, 6, 5, 5);
  PutLiterals(second, "d");
  second.Match(3, 4);
  second.EndEntry(false);
  EXPECT_EQ(h.Decode(second.W.Bytes, 4, true), Bytes("dabc"));
}

TEST(LzBlocks, NonSolidEntryStartsAfresh) {
  DecodeHarness h;
  UniformStream first;
  first.Header();
  PutLiterals(first, "abc");
  first.Match(3, 3);
  first.EndEntry(false);
  EXPECT_EQ(h.Decode(first.W.Bytes, 6, false), Bytes("abcabc"));

  // Without solid the tables are gone: symbols without a header fail it.
  UniformStream headless;
  PutLiterals(headless, "xyz");
  headless.EndEntry(false);
  EXPECT_TRUE(h.Decode(headless.W.Bytes, 3, false).empty());

  UniformStream fresh;
  fresh.Header();
  PutLiterals(fresh, "q");
  fresh.Symbol(258);  // the last match was forgotten
  fresh.Repeat(0, 3); // recent distances are 0: copies the window onto itself
  fresh.EndEntry(false);
  const std::vector<uint8_t> out = h.Decode(fresh.W.Bytes, 4, false);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], 'q');
  const uint32_t* recent = UnpackerTestAccess::RecentDistances(*h.Decoder);
  EXPECT_EQ(recent[0], 0u);
}

TEST(LzBlocks, OutputStopsAtExpectedSize) {
  UniformStream s;
  s.Header();
  PutLiterals(s, "0123456789");
  for (int i = 0; i < 100; i++) s.Match(258, 10);
  s.EndEntry(false);
  const size_t total = 10 + 100 * 258;
  struct Case {
    int64_t Expected;
    size_t Written;
  };
  const Case cases[] = {{int64_t(total), total}, {int64_t(total) + 1000, total}, {60, 60}, {0, 0}, {10000, 10000}};
  for (const Case& c : cases) {
    DecodeHarness h;
    const std::vector<uint8_t> out = h.Decode(s.W.Bytes, c.Expected, false);
    ASSERT_EQ(out.size(), c.Written) << c.Expected;
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], '0' + i % 10) << i;
    EXPECT_EQ(h.Stream.TotalUnpacked, c.Written);
    EXPECT_EQ(h.Decoder->WrittenSize >= int64_t(c.Written), true);
  }
}

TEST(LzBlocks, OnlyVersions29And36Decode) {
  UniformStream s;
  s.Header();
  PutLiterals(s, "v");
  s.EndEntry(false);
  const int versions[] = {20, 26, 29, 36, 0, 37};
  for (int version : versions) {
    DecodeHarness h;
    const std::vector<uint8_t> out = h.Decode(s.W.Bytes, 1, false, version);
    EXPECT_EQ(out.size(), version == 29 || version == 36 ? 1u : 0u) << version;
  }
}

// PPM blocks and filter records are decoded by other parts of the decoder;
// until they are, a PPM header ends the entry like a failed block header
// and a filter record ends it after flushing what came before.
TEST(LzBlocks, PpmHeaderAtTheStartWritesNothing) {
  TestBitWriter w;
  w.Put(0x80 | 0x20, 8);  // PPM, with reset flags
  for (int i = 0; i < 40; i++) w.Put(0x55, 8);
  DecodeHarness h;
  EXPECT_TRUE(h.Decode(w.Bytes, 10, false).empty());
}

TEST(LzBlocks, FilterRecordEndsTheEntryAfterFlushing) {
  UniformStream s;
  s.Header();
  PutLiterals(s, "xy");
  s.Symbol(257);
  for (int i = 0; i < 8; i++) s.W.Put(0, 8);
  DecodeHarness h;
  EXPECT_EQ(h.Decode(s.W.Bytes, 10, false), Bytes("xy"));
}

// Packed data that stops in the middle: what was decoded is written, no
// read leaves the input buffer, nothing passes ExpectedSize.
TEST(LzBlocks, TruncatedStreamEndsTheEntry) {
  UniformStream s;
  s.Header();
  for (int i = 0; i < 3000; i++) s.Literal(uint8_t('A' + i % 26));
  const std::vector<uint8_t> packed = s.W.Bytes;
  for (size_t cut : {size_t(3), size_t(200), size_t(1000), packed.size() - 1}) {
    std::vector<uint8_t> part(packed.begin(), packed.begin() + cut);
    DecodeHarness h;
    const std::vector<uint8_t> out = h.Decode(part, 3000, false);
    EXPECT_LE(out.size(), 3000u);
    // The header takes 2 + 20 * 4 + 404 * 5 bits; then 9 bits per literal.
    const size_t headerBits = 2 + 80 + 404 * 5;
    const size_t whole = cut * 8 > headerBits ? (cut * 8 - headerBits) / 9 : 0;
    for (size_t i = 0; i < std::min(out.size(), whole); i++) ASSERT_EQ(out[i], 'A' + i % 26);
  }
}
