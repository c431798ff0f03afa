// Guards the bit reader's peeking and skipping and the Huffman tables: the
// canonical code order, the fixed behaviour on incomplete, empty and
// over-subscribed tables, and that the quick lookup path decodes every bit
// pattern to exactly the symbol and length of the limit rule.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/huffman_table.h"

namespace {

// Loads bytes at the start of a reader's buffer, the rest zero.
void Load(BitReader& reader, const std::vector<uint8_t>& bytes) {
  std::memset(reader.Buffer, 0, BIT_READER_BUFFER_SIZE);
  std::memcpy(reader.Buffer, bytes.data(), bytes.size());
  reader.Reset();
}

// The limit rule written out the slow way: a linear search for the length.
struct Decoded {
  uint32_t Symbol;
  uint32_t Length;
};
Decoded ReferenceDecode(const HuffmanTable& table, uint32_t bits16) {
  const uint32_t v = bits16 & 0xFFFE;
  uint32_t length = 15;
  for (uint32_t l = 1; l <= 14; l++) {
    if (v < table.LimitByLength[l]) {
      length = l;
      break;
    }
  }
  uint32_t index = table.FirstIndexByLength[length] +
                   ((v - table.LimitByLength[length - 1]) >> (16 - length));
  if (index >= table.SymbolCount) index = 0;
  return {table.SymbolByIndex[index], length};
}

// Decodes the 16-bit pattern with the real decoder.
Decoded DecodePattern(BitReader& reader, const HuffmanTable& table, uint32_t pattern) {
  reader.Buffer[0] = uint8_t(pattern >> 8);
  reader.Buffer[1] = uint8_t(pattern);
  reader.Buffer[2] = 0;
  reader.Reset();
  const uint32_t symbol = DecodeSymbol(reader, table);
  return {symbol, uint32_t(reader.BytePos * 8) + reader.BitPos};
}

}  // namespace

TEST(BitReader, PeekAndSkip) {
  BitReader reader;
  Load(reader, {0xA5, 0x0F, 0xFF});
  reader.BitPos = 3;
  EXPECT_EQ(reader.PeekBits16(), 0x287Fu);
  reader.SkipBits(6);
  EXPECT_EQ(reader.BytePos, 1);
  EXPECT_EQ(reader.BitPos, 1u);
}

TEST(BitReader, ReadBitsAndAlign) {
  BitReader reader;
  Load(reader, {0xB4, 0xC3, 0x00});  // 1011 0100 1100 0011
  EXPECT_EQ(reader.ReadBits(1), 1u);
  EXPECT_EQ(reader.ReadBits(3), 0x3u);
  EXPECT_EQ(reader.ReadBits(6), 0x13u);  // 010011
  reader.AlignToByte();
  EXPECT_EQ(reader.BytePos, 2);
  EXPECT_EQ(reader.BitPos, 0u);
  reader.AlignToByte();  // already aligned: stays
  EXPECT_EQ(reader.BytePos, 2);
}

TEST(HuffmanTable, CanonicalCodesOfOneTwoThreeThree) {
  const uint8_t lengths[] = {1, 2, 3, 3};
  HuffmanTable table;
  BuildHuffmanTable(lengths, table, 4);
  BitReader reader;
  struct Case {
    uint32_t Bits;  // code left-aligned in 16 bits
    uint32_t Symbol;
    uint32_t Length;
  };
  const Case cases[] = {
      {0x0000, 0, 1}, {0x8000, 1, 2}, {0xC000, 2, 3}, {0xE000, 3, 3}, {0xDFFF, 2, 3},
  };
  for (const Case& c : cases) {
    const Decoded d = DecodePattern(reader, table, c.Bits);
    EXPECT_EQ(d.Symbol, c.Symbol) << std::hex << c.Bits;
    EXPECT_EQ(d.Length, c.Length) << std::hex << c.Bits;
  }
}

TEST(HuffmanTable, AllZeroLengthsGiveSymbolZeroAndFifteenBits) {
  uint8_t lengths[20] = {};
  HuffmanTable table;
  BuildHuffmanTable(lengths, table, 20);
  BitReader reader;
  for (uint32_t pattern = 0; pattern < 0x10000; pattern += 0x0101) {
    const Decoded d = DecodePattern(reader, table, pattern);
    EXPECT_EQ(d.Symbol, 0u);
    EXPECT_EQ(d.Length, 15u);
  }
}

TEST(HuffmanTable, OnlyTheLowFourBitsOfALengthCount) {
  const uint8_t lengths[] = {0x11, 0x22, 0xF3, 0x03};  // as {1, 2, 3, 3}
  HuffmanTable table;
  BuildHuffmanTable(lengths, table, 4);
  BitReader reader;
  EXPECT_EQ(DecodePattern(reader, table, 0xE000).Symbol, 3u);
  EXPECT_EQ(DecodePattern(reader, table, 0x8000).Length, 2u);
}

// Every 16-bit pattern, on tables that are complete, incomplete, empty,
// over-subscribed or made of long codes: the decoder (quick path or not)
// agrees with the limit rule.
TEST(HuffmanTable, EveryPatternFollowsTheLimitRule) {
  std::mt19937 random(1234);
  BitReader reader;
  HuffmanTable table;
  std::vector<std::vector<uint8_t>> sets;
  sets.push_back(std::vector<uint8_t>(299, 9));  // incomplete uniform
  sets.push_back(std::vector<uint8_t>(20, 0));
  sets.push_back({15});
  sets.push_back({1, 1, 1, 1});                  // over-subscribed
  {
    std::vector<uint8_t> deep(28, 0);  // 1, 2, ..., 15, 15: complete and deep
    for (int i = 0; i < 15; i++) deep[i] = uint8_t(i + 1);
    deep[15] = 15;
    sets.push_back(deep);
  }
  for (int n = 0; n < 40; n++) {
    const uint32_t count = n % 2 ? 299 : 60;
    std::vector<uint8_t> lengths(count);
    const int maxLength = 1 + n % 15;
    for (auto& l : lengths) l = uint8_t(random() % 3 == 0 ? 0 : 1 + random() % maxLength);
    sets.push_back(lengths);
  }
  for (const auto& lengths : sets) {
    BuildHuffmanTable(lengths.data(), table, uint32_t(lengths.size()));
    // The quick path serves every prefix that decides its symbol, so that
    // only long codes take the slow one.
    constexpr uint32_t tail = 16 - HUFFMAN_QUICK_BITS;
    for (uint32_t prefix = 0; prefix < (1u << HUFFMAN_QUICK_BITS); prefix++) {
      const uint32_t low = ReferenceDecode(table, prefix << tail).Length;
      const uint32_t high = ReferenceDecode(table, (prefix << tail) | ((1u << tail) - 1)).Length;
      const bool decided = low == high && low <= HUFFMAN_QUICK_BITS;
      ASSERT_EQ((table.Quick[prefix] & HUFFMAN_QUICK_LENGTH_MASK) != 0, decided) << "prefix " << prefix;
    }
    for (uint32_t pattern = 0; pattern < 0x10000; pattern++) {
      const Decoded expected = ReferenceDecode(table, pattern);
      const Decoded got = DecodePattern(reader, table, pattern);
      ASSERT_EQ(got.Symbol, expected.Symbol) << "pattern " << pattern;
      ASSERT_EQ(got.Length, expected.Length) << "pattern " << pattern;
    }
  }
}

// The tables themselves, as the building rule gives them.
TEST(HuffmanTable, LimitsAndIndexesOfOneTwoThreeThree) {
  const uint8_t lengths[] = {3, 0, 1, 3, 2};
  HuffmanTable table;
  BuildHuffmanTable(lengths, table, 5);
  EXPECT_EQ(table.LimitByLength[1], 0x8000u);
  EXPECT_EQ(table.LimitByLength[2], 0xC000u);
  EXPECT_EQ(table.LimitByLength[3], 0xFFFFu);  // 0x10000 clamped
  EXPECT_EQ(table.FirstIndexByLength[1], 0u);
  EXPECT_EQ(table.FirstIndexByLength[2], 1u);
  EXPECT_EQ(table.FirstIndexByLength[3], 2u);
  const uint16_t order[] = {2, 4, 0, 3, 0};  // by length, then value; rest 0
  for (int i = 0; i < 5; i++) EXPECT_EQ(table.SymbolByIndex[i], order[i]) << i;
  EXPECT_EQ(table.SymbolCount, 5u);
}
