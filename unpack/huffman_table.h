// Canonical Huffman tables of the packed stream, and symbol decoding.
//
// A table is given by one code length (0 to 15) per symbol: shorter codes
// come first and, within a length, symbols in increasing order. Lengths are
// never checked: an over-subscribed or incomplete set still builds a table,
// and every 16-bit pattern decodes to exactly one symbol and length by the
// limit rule below, so a corrupt stream yields wrong symbols, never a fault.
//
// The limit rule: with v the next 16 bits with bit 0 cleared, the length L
// is the smallest in 1..14 with v < LimitByLength[L], else 15; the symbol is
// SymbolByIndex[FirstIndexByLength[L] + ((v - LimitByLength[L-1]) >> (16-L))]
// with indexes past SymbolCount mapped to 0.
//
// Speed: the first HUFFMAN_QUICK_BITS bits of the stream index a lookup
// table that holds the answer of the limit rule wherever those bits alone
// decide it (the length is at most HUFFMAN_QUICK_BITS and the same for every
// continuation). Other patterns fall back to the limit rule itself, so both
// paths decode identically by construction.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"

constexpr uint32_t HUFFMAN_MAX_SYMBOLS = 299;
constexpr uint32_t HUFFMAN_QUICK_BITS = 10;

struct HuffmanTable {
  uint32_t SymbolCount = 0;
  uint32_t LimitByLength[16] = {};
  uint32_t FirstIndexByLength[16] = {};
  uint16_t SymbolByIndex[HUFFMAN_MAX_SYMBOLS] = {};
  // Lookup by the first HUFFMAN_QUICK_BITS bits: the symbol times 16 plus
  // its length (a symbol below 512 and a length up to 10 fit 16 bits, and
  // one load gives both); length 0 means that those bits do not decide
  // the symbol.
  uint16_t Quick[1u << HUFFMAN_QUICK_BITS] = {};
};
constexpr uint32_t HUFFMAN_QUICK_LENGTH_MASK = 15;
static_assert(HUFFMAN_MAX_SYMBOLS < (1u << 12) && HUFFMAN_QUICK_BITS <= HUFFMAN_QUICK_LENGTH_MASK,
              "a quick entry holds a symbol and a length in 16 bits");

// Builds the table from count code lengths (low 4 bits of each byte used),
// count at most HUFFMAN_MAX_SYMBOLS.
void BuildHuffmanTable(const uint8_t* lengths, HuffmanTable& table, uint32_t count);

// The length the limit rule gives for v (16 bits, bit 0 clear).
inline uint32_t HuffmanCodeLength(const HuffmanTable& table, uint32_t v) {
  // Binary search over the non-decreasing limits 1..14: the smallest L with
  // v < limit[L], or 15 when v is not below any of them.
  const uint32_t* limit = table.LimitByLength;
  uint32_t length;
  if (v < limit[8]) {
    if (v < limit[4]) {
      if (v < limit[2]) length = v < limit[1] ? 1 : 2;
      else length = v < limit[3] ? 3 : 4;
    } else {
      if (v < limit[6]) length = v < limit[5] ? 5 : 6;
      else length = v < limit[7] ? 7 : 8;
    }
  } else {
    if (v < limit[12]) {
      if (v < limit[10]) length = v < limit[9] ? 9 : 10;
      else length = v < limit[11] ? 11 : 12;
    } else {
      if (v < limit[14]) length = v < limit[13] ? 13 : 14;
      else length = 15;
    }
  }
  return length;
}

// The symbol the limit rule gives for v and its length.
inline uint32_t HuffmanSymbolAt(const HuffmanTable& table, uint32_t v, uint32_t length) {
  uint32_t index = table.FirstIndexByLength[length] +
                   ((v - table.LimitByLength[length - 1]) >> (16 - length));
  if (index >= table.SymbolCount) index = 0;
  return table.SymbolByIndex[index];
}

// Reads one symbol (from a BitReader or the WideBits of a decoding loop).
template <class Reader>
inline uint32_t DecodeSymbol(Reader& input, const HuffmanTable& table) {
  const uint32_t v = input.PeekBits16() & 0xFFFE;
  const uint32_t quick = table.Quick[v >> (16 - HUFFMAN_QUICK_BITS)];
  if ((quick & HUFFMAN_QUICK_LENGTH_MASK) != 0) {
    input.SkipBits(quick & HUFFMAN_QUICK_LENGTH_MASK);
    return quick >> 4;
  }
  const uint32_t length = HuffmanCodeLength(table, v);
  input.SkipBits(length);
  return HuffmanSymbolAt(table, v, length);
}
