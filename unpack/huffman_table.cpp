// Building canonical Huffman tables from code lengths.
#include "unpack/huffman_table.h"

void BuildHuffmanTable(const uint8_t* lengths, HuffmanTable& table, uint32_t count) {
  uint32_t lengthCount[16] = {};
  uint32_t nextIndex[16];
  for (uint32_t i = 0; i < count; i++) table.SymbolByIndex[i] = 0;
  for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;

  // Limits are left-aligned to 16 bits: LimitByLength[L] is one past the
  // last code of length L, scaled to 16 bits. N doubles per length, so it
  // stays well inside 32 bits even for an over-subscribed set (at most
  // 2 * 299 << 15); the clamp to 0xFFFF keeps every limit a 16-bit value.
  lengthCount[0] = 0;
  table.LimitByLength[0] = 0;
  table.FirstIndexByLength[0] = 0;
  nextIndex[0] = 0;
  uint32_t n = 0;
  for (uint32_t length = 1; length < 16; length++) {
    n = 2 * (n + lengthCount[length]);
    const uint32_t limit = n << (15 - length);
    table.LimitByLength[length] = limit < 0xFFFF ? limit : 0xFFFF;
    table.FirstIndexByLength[length] =
        table.FirstIndexByLength[length - 1] + lengthCount[length - 1];
    nextIndex[length] = table.FirstIndexByLength[length];
  }
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t length = lengths[i] & 15;
    if (length != 0) table.SymbolByIndex[nextIndex[length]++] = uint16_t(i);
  }
  table.SymbolCount = count;

  // Quick lookup. A prefix decides the symbol when its smallest and largest
  // continuation give the same length L <= HUFFMAN_QUICK_BITS: the length is
  // monotonic in v, and for that L every lower limit is a multiple of
  // 2^(16-L) (the code counter is even before it is shifted), so the index
  // depends on the first L bits only.
  constexpr uint32_t tailBits = 16 - HUFFMAN_QUICK_BITS;
  for (uint32_t prefix = 0; prefix < (1u << HUFFMAN_QUICK_BITS); prefix++) {
    const uint32_t low = prefix << tailBits;
    const uint32_t high = (low | ((1u << tailBits) - 1)) & 0xFFFE;
    const uint32_t length = HuffmanCodeLength(table, low);
    if (length <= HUFFMAN_QUICK_BITS && HuffmanCodeLength(table, high) == length) {
      table.QuickLength[prefix] = uint8_t(length);
      table.QuickSymbol[prefix] = uint16_t(HuffmanSymbolAt(table, low, length));
    } else {
      table.QuickLength[prefix] = 0;
      table.QuickSymbol[prefix] = 0;
    }
  }
}
