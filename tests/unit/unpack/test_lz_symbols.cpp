// Guards the LZ decoder's symbol classes: literals, matches with their
// length and distance slots, the long-distance length bonus, the repeat of
// the last match (258), the recent distances (259-262), short distances
// (263-270), the low-distance table with its repeat symbol 16, and window
// copies that overlap themselves or wrap around the end of the window.
#include <gtest/gtest.h>

#include <random>

#include "tests/unit/unpack/lz_test_support.h"

namespace {

// A stream and the output it must give, written side by side.
struct Script {
  UniformStream S;
  ReferenceOutput R;
  Script() { S.Header(); }
  void Lit(uint8_t b) {
    S.Literal(b);
    R.Literal(b);
  }
  void Lits(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Lit(b);
  }
  // A match from symbols 271-298; the decoder adds the long-distance bonus.
  void Match(uint32_t length, uint32_t distance, int lowSymbol = -1) {
    S.Match(length, distance, lowSymbol);
    R.Copy(length + (distance >= 0x2000) + (distance >= 0x40000), distance);
  }
  std::vector<uint8_t> Finish() {
    S.EndEntry(false);
    return S.W.Bytes;
  }
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

}  // namespace

TEST(LzSymbols, LiteralsAndADistanceOneRun) {
  Script s;
  s.Lit('a');
  s.Match(10, 1);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, 11, false), std::vector<uint8_t>(11, 'a'));
}

// Overlapping copies of every small distance, at lengths around the
// decoder's 4, 8 and 16-byte steps and far beyond them: the result must be
// the byte-by-byte one.
TEST(LzSymbols, OverlappingAndLongCopies) {
  Script s;
  s.Lits(RandomBytes(300, 1));
  for (uint32_t distance = 1; distance <= 40; distance++) {
    for (uint32_t length : {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 255u}) {
      s.Match(length, distance);
      s.Lit(uint8_t(distance * length));  // keeps each copy's source from being one byte
    }
  }
  s.Match(258, 8);
  s.Match(258, 9);
  s.Match(258, 299);
  s.Match(257, 7);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
}

TEST(LzSymbols, DistanceSlotsBelowTen) {
  // Slots 0-9: distances 1 to 32, the extra bits read plainly.
  Script s;
  s.Lits(RandomBytes(64, 2));
  for (uint32_t distance = 1; distance <= 32; distance++) s.Match(3, distance);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
}

TEST(LzSymbols, LongDistancesAddToTheLength) {
  Script s;
  s.Lits(RandomBytes(0x40010, 3));
  s.Match(5, 0x1FFF);   // 5
  s.Match(5, 0x2000);   // 6
  s.Match(5, 0x3FFFF);  // 6
  s.Match(5, 0x40000);  // 7
  s.Match(5, 0x40005);  // 7
  // A repeat of the recent 0x40005 adds nothing: exactly 5 bytes.
  s.S.Repeat(0, 5);
  s.R.Copy(5, 0x40005);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  const std::vector<uint8_t> out = h.Decode(packed, int64_t(s.R.Bytes.size()), false);
  ASSERT_EQ(out.size(), s.R.Bytes.size());
  EXPECT_TRUE(out == s.R.Bytes);
}

TEST(LzSymbols, RepeatOfTheLastMatch) {
  Script s;
  s.Lits({'x', 'y', 'z'});
  s.S.Symbol(258);  // before any match: nothing
  s.Match(4, 3);
  s.S.Symbol(258);  // again 4 bytes at distance 3
  s.R.Copy(4, 3);
  s.S.Repeat(0, 6);  // a repeat sets the last match too
  s.R.Copy(6, 3);
  s.S.Symbol(258);
  s.R.Copy(6, 3);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
}

TEST(LzSymbols, RecentDistancesMoveToTheFront) {
  Script s;
  s.Lits(RandomBytes(64, 4));
  s.Match(3, 40);
  s.Match(3, 30);
  s.Match(3, 20);
  s.Match(3, 10);  // recent: 10, 20, 30, 40
  s.S.Repeat(2, 7);  // symbol 261: distance 30
  s.R.Copy(7, 30);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
  const uint32_t* recent = UnpackerTestAccess::RecentDistances(*h.Decoder);
  EXPECT_EQ(recent[0], 30u);
  EXPECT_EQ(recent[1], 10u);
  EXPECT_EQ(recent[2], 20u);
  EXPECT_EQ(recent[3], 40u);
}

TEST(LzSymbols, EveryRecentSlotAndLengthSlot) {
  Script s;
  s.Lits(RandomBytes(600, 5));
  s.Match(3, 500);
  s.Match(3, 400);
  s.Match(3, 300);
  s.Match(3, 200);  // recent: 200, 300, 400, 500
  uint32_t recent[4] = {200, 300, 400, 500};
  for (uint32_t length = 2; length <= 257; length += 17) {
    const uint32_t index = length % 4;
    const uint32_t distance = recent[index];
    for (uint32_t i = index; i > 0; i--) recent[i] = recent[i - 1];
    recent[0] = distance;
    s.S.Repeat(index, length);
    s.R.Copy(length, distance);
  }
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
}

TEST(LzSymbols, ShortDistancesCopyTwoBytesAndCountAsRecent) {
  Script s;
  s.Lits(RandomBytes(300, 6));
  const uint32_t distances[] = {1, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 192, 193, 256};
  for (uint32_t d : distances) {
    s.S.Short(d);
    s.R.Copy(2, d);
  }
  s.S.Repeat(1, 3);  // the short distance before the last: 193
  s.R.Copy(3, 193);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
}

// Slots from 10 on take their low four bits from the low-distance table;
// symbol 16 reuses the last low value for itself and the next 15 such
// matches, which read no low bits at all.
TEST(LzSymbols, LowDistanceRepeatCoversSixteenMatches) {
  Script s;
  s.Lits(RandomBytes(5000, 7));
  s.Match(4, 100);  // 99 = slot 13 (base 96) + 3: low value 3 read explicitly
  // Distances whose low four bits (above their slot base) are 3.
  const uint32_t lowThree[] = {100, 4004, 36, 52, 1060, 68, 100, 132, 164, 196, 228, 260, 292, 324, 356, 388};
  s.Match(4, lowThree[0], 16);
  for (int i = 1; i < 16; i++) s.Match(4, lowThree[i], -2);
  s.Match(4, 1000);  // the 17th reads its low bits again
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
  EXPECT_EQ(UnpackerTestAccess::LowBitsRepeatLeft(*h.Decoder), 0);
  EXPECT_EQ(UnpackerTestAccess::RepeatedLowBits(*h.Decoder), (999u - 768) & 15);  // slot 19
}

TEST(LzSymbols, LowDistanceRepeatLeftCountsDown) {
  Script s;
  s.Lits(RandomBytes(500, 8));
  s.Match(4, 100);        // low 3
  s.Match(4, 100, 16);    // repeat: 15 more to go
  s.Match(4, 36, -2);     // 14
  s.Match(3, 5);          // a near slot does not count
  s.S.Short(7);           // nor does a short distance
  s.R.Copy(2, 7);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, int64_t(s.R.Bytes.size()), false), s.R.Bytes);
  EXPECT_EQ(UnpackerTestAccess::LowBitsRepeatLeft(*h.Decoder), 14);
}

// A match that starts 3 bytes before the end of the window wraps: 3 bytes
// at the end, 5 at the start; one whose source crosses the end follows.
TEST(LzSymbols, MatchesWrapAroundTheWindowEnd) {
  Script s;
  // A period of 251 bytes, which does not divide the window size, so a
  // copy from the wrong lap of the window would show.
  const std::vector<uint8_t> period = RandomBytes(251, 9);
  s.Lits(period);
  while (s.R.Bytes.size() + 258 <= WINDOW_SIZE - 3) s.Match(258, 251);
  while (s.R.Bytes.size() < WINDOW_SIZE - 3) s.Lit(s.R.Bytes[s.R.Bytes.size() - 251]);
  s.Lit(0x11);
  s.Lit(0x22);
  s.Lit(0x33);
  s.Lit(0x44);  // output size is now WINDOW_SIZE + 1; these wrap already
  s.Match(8, 100);
  s.Match(30, 20);  // source starts before the window end, destination after
  s.Match(258, 4000);
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  const std::vector<uint8_t> out = h.Decode(packed, int64_t(s.R.Bytes.size()), false);
  ASSERT_EQ(out.size(), s.R.Bytes.size());
  EXPECT_TRUE(out == s.R.Bytes);
}

TEST(LzSymbols, WrapStartingThreeBeforeTheEnd) {
  Script s;
  const std::vector<uint8_t> period = RandomBytes(251, 10);
  s.Lits(period);
  while (s.R.Bytes.size() + 258 <= WINDOW_SIZE - 3) s.Match(258, 251);
  while (s.R.Bytes.size() < WINDOW_SIZE - 3) s.Lit(uint8_t(s.R.Bytes.size()));
  s.Match(8, 1000);  // window positions WINDOW_SIZE - 3 .. 4
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  const std::vector<uint8_t> out = h.Decode(packed, int64_t(s.R.Bytes.size()), false);
  EXPECT_EQ(UnpackerTestAccess::WindowPos(*h.Decoder), 5u);
  ASSERT_EQ(out.size(), s.R.Bytes.size());
  EXPECT_TRUE(out == s.R.Bytes);
}

// Distances just short of the window size, once the window has wrapped: the
// source is then a few bytes ahead of the destination in the window, and
// a copy in wide steps would read bytes its own earlier steps rewrote.
TEST(LzSymbols, DistancesNearTheWindowSizeReadAheadOfTheDestination) {
  Script s;
  const std::vector<uint8_t> period = RandomBytes(251, 11);
  s.Lits(period);
  while (s.R.Bytes.size() + 258 <= WINDOW_SIZE + 100) s.Match(258, 251);
  while (s.R.Bytes.size() < WINDOW_SIZE + 100) s.Lit(s.R.Bytes[s.R.Bytes.size() - 251]);
  for (uint32_t ahead : {1u, 2u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 30u}) {
    for (uint32_t length : {3u, 6u, 7u, 14u, 15u, 30u}) {
      s.Match(length, WINDOW_SIZE - ahead);
      s.Lit(uint8_t(ahead + length));
    }
  }
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  const std::vector<uint8_t> out = h.Decode(packed, int64_t(s.R.Bytes.size()), false);
  ASSERT_EQ(out.size(), s.R.Bytes.size());
  EXPECT_TRUE(out == s.R.Bytes);
}

// Short copies behind the destination go in one wide step that writes the
// bytes past their length back unchanged: once the window has wrapped,
// those bytes are the oldest of the window, and a match just short of the
// window size reads them right after the copy.
TEST(LzSymbols, ShortCopiesLeaveTheOldBytesBehindThem) {
  Script s;
  s.Lits(RandomBytes(251, 12));
  while (s.R.Bytes.size() + 258 <= WINDOW_SIZE + 100) s.Match(258, 251);
  while (s.R.Bytes.size() < WINDOW_SIZE + 100) s.Lit(s.R.Bytes[s.R.Bytes.size() - 251]);
  s.Lits(RandomBytes(300, 13));
  for (uint32_t length : {3u, 4u, 7u, 8u, 9u, 15u, 16u}) {
    for (uint32_t distance : {length, length + 1, 15u, 16u, 17u, 299u}) {
      if (distance < length) continue;
      for (uint32_t ahead : {1u, 5u, 12u}) {
        s.Match(length, distance);
        s.Match(3, WINDOW_SIZE - ahead);
      }
    }
  }
  const std::vector<uint8_t> packed = s.Finish();
  DecodeHarness h;
  const std::vector<uint8_t> out = h.Decode(packed, int64_t(s.R.Bytes.size()), false);
  ASSERT_EQ(out.size(), s.R.Bytes.size());
  EXPECT_TRUE(out == s.R.Bytes);
}
