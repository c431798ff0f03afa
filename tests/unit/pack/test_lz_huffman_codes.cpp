// Guards the encoder's Huffman side against the decoder's tables: code
// lengths never pass 15 bits even for frequencies that want a deep tree,
// they form a complete prefix code (or a lone 1-bit code), and the
// canonical codes the encoder writes decode to the same symbol and length.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/huffman_encoder.h"
#include "unpack/bit_reader.h"
#include "unpack/huffman_table.h"

namespace {

// Kraft sum of the lengths, scaled by 2^15.
uint64_t Kraft(const std::vector<uint8_t>& lengths) {
  uint64_t sum = 0;
  for (uint8_t l : lengths)
    if (l != 0) sum += uint64_t(1) << (15 - l);
  return sum;
}

std::vector<std::vector<uint32_t>> FrequencySets() {
  std::vector<std::vector<uint32_t>> sets;
  std::vector<uint32_t> fibonacci(40);  // wants a tree 39 deep
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); i++) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  sets.push_back(fibonacci);
  std::vector<uint32_t> powers(299);  // 2^k for k < 30, then ones
  for (size_t i = 0; i < powers.size(); i++) powers[i] = i < 30 ? 1u << i : 1;
  sets.push_back(powers);
  sets.push_back(std::vector<uint32_t>(299, 7));  // flat
  sets.push_back({0, 0, 5, 0});                   // one symbol
  sets.push_back({0, 9, 0, 1});                   // two symbols
  std::mt19937 random(77);
  for (int n = 0; n < 30; n++) {
    std::vector<uint32_t> f(n % 2 ? 299 : 60);
    for (auto& x : f) x = random() % 4 == 0 ? 0 : random() % (1u << (random() % 20));
    sets.push_back(f);
  }
  return sets;
}

}  // namespace

TEST(LzHuffmanCodes, LengthsAreLimitedAndComplete) {
  for (const auto& f : FrequencySets()) {
    std::vector<uint8_t> lengths(f.size());
    BuildLimitedCodeLengths(f.data(), uint32_t(f.size()), 15, lengths.data());
    size_t used = 0;
    for (size_t i = 0; i < f.size(); i++) {
      EXPECT_EQ(lengths[i] == 0, f[i] == 0) << i;
      EXPECT_LE(lengths[i], 15);
      used += f[i] != 0;
    }
    if (used == 1) {
      for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != 0) {
          EXPECT_EQ(lengths[i], 1);
        }
      }
    } else if (used > 1) {
      EXPECT_EQ(Kraft(lengths), uint64_t(1) << 15);
    }
    // More frequent never means longer.
    for (size_t i = 0; i < f.size(); i++) {
      for (size_t j = 0; j < f.size(); j++) {
        if (f[i] != 0 && f[j] != 0 && f[i] > f[j]) {
          ASSERT_LE(lengths[i], lengths[j]) << i << " " << j;
        }
      }
    }
  }
}

TEST(LzHuffmanCodes, WrittenCodesDecodeToTheirSymbols) {
  BitReader reader;
  HuffmanTable table;
  for (const auto& f : FrequencySets()) {
    const uint32_t count = uint32_t(f.size());
    std::vector<uint8_t> lengths(count);
    std::vector<uint32_t> codes(count);
    BuildLimitedCodeLengths(f.data(), count, 15, lengths.data());
    BuildCanonicalCodes(lengths.data(), count, codes.data());
    BuildHuffmanTable(lengths.data(), table, count);
    for (uint32_t s = 0; s < count; s++) {
      if (lengths[s] == 0) continue;
      // The code, then ones, so that a decoder reading too far would notice.
      BitWriter w;
      w.Put(codes[s], lengths[s]);
      w.Put(0xFFFFFF, 24);
      reader.Reset();
      for (size_t i = 0; i < 3; i++) reader.Buffer[i] = w.Bytes[i];
      EXPECT_EQ(DecodeSymbol(reader, table), s);
      EXPECT_EQ(uint32_t(reader.BytePos * 8) + reader.BitPos, lengths[s]);
    }
  }
}

TEST(LzHuffmanCodes, BitWriterPutsMostSignificantFirst) {
  BitWriter w;
  w.Put(0x5, 3);       // 101
  w.Put(0x0, 2);       // 00
  w.Put(0x1ABCDE, 21);  // crosses bytes
  w.Put(0xFFFFFFFF, 32);
  w.AlignToByte();
  const std::vector<uint8_t> expected = {0xA0 | 0x06, 0xAF, 0x37, 0xBF, 0xFF, 0xFF, 0xFF, 0xC0};
  EXPECT_EQ(w.Bytes, expected);
  EXPECT_EQ(w.BitCount, 64u);
}
