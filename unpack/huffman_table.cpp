// Building canonical Huffman tables from code lengths.
#include "unpack/huffman_table.h"

#include <cstring>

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

  // Quick lookup. The limit rule gives length L to exactly the v in
  // [LimitByLength[L-1], LimitByLength[L]) (the limits never decrease), so
  // a prefix decides the symbol when all its continuations lie in one such
  // range with L <= HUFFMAN_QUICK_BITS. For those L the lower limit is a
  // multiple of 2^(16-L) (the code counter is even before it is shifted),
  // so the index moves on by one every 2^(HUFFMAN_QUICK_BITS-L) prefixes:
  // each symbol's run of prefixes is filled with one value, from the limit
  // rule's own index, and every other prefix is marked undecided. Over-
  // subscribed or incomplete lengths fill exactly what the rule gives.
  constexpr uint32_t tailBits = 16 - HUFFMAN_QUICK_BITS;
  std::memset(table.Quick, 0, sizeof table.Quick);
  for (uint32_t length = 1; length <= HUFFMAN_QUICK_BITS; length++) {
    // From the first prefix at or above the lower limit (none when it is
    // the clamped 0xFFFF, which no even v reaches) to the last one whose
    // largest even continuation is below the upper limit.
    const uint32_t low = table.LimitByLength[length - 1];
    uint32_t prefix = (low + (1u << tailBits) - 1) >> tailBits;
    const uint32_t end = (table.LimitByLength[length] + 1) >> tailBits;
    if (prefix >= end) continue;
    const uint32_t run = 1u << (HUFFMAN_QUICK_BITS - length);
    uint32_t index = table.FirstIndexByLength[length] + (((prefix << tailBits) - low) >> (16 - length));
    for (; prefix < end; index++) {
      const uint32_t symbol = table.SymbolByIndex[index < table.SymbolCount ? index : 0];
      const uint16_t entry = uint16_t((symbol << 4) | length);
      const uint32_t stop = prefix + run < end ? prefix + run : end;
      for (; prefix < stop; prefix++) table.Quick[prefix] = entry;
    }
  }
}
