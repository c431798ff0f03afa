// BitReader: reads a packed stream most significant bit first.
//
// The reader holds a buffer of packed bytes and a position in bits: BytePos
// is the byte that holds the next unread bit, BitPos (0 to 7) how many of its
// bits, counted from the top, are already consumed. Peeking always takes the
// three bytes at BytePos, so callers keep BytePos + 2 inside the buffer; the
// refill margins of the decoder guarantee that, and nothing is checked here.
// The reader does not know where valid data ends: the owner of the buffer
// tracks that (the Unpacker's InputEnd).
#pragma once

#include <cstdint>

constexpr int32_t BIT_READER_BUFFER_SIZE = 0x8000;

class BitReader {
 public:
  // Allocates the 32768-byte buffer (failure: ReportMemoryError). The buffer
  // starts out zeroed so that a corrupt stream that reads past its valid
  // bytes sees the same bits on every run.
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, the first in bit 15; nothing consumed.
  uint32_t PeekBits16() const {
    const uint8_t* p = Buffer + BytePos;
    const uint32_t bits = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (bits >> (8 - BitPos)) & 0xFFFF;
  }

  // Consumes n bits, n from 0 to 16.
  void SkipBits(uint32_t n) {
    const uint32_t t = uint32_t(BitPos) + n;
    BytePos += int32_t(t >> 3);
    BitPos = t & 7;
  }

  // Reads an n-bit value, n from 1 to 16.
  uint32_t ReadBits(uint32_t n) {
    const uint32_t value = PeekBits16() >> (16 - n);
    SkipBits(n);
    return value;
  }

  // Moves to the next byte boundary (no-op when already on one).
  void AlignToByte() { SkipBits((8 - BitPos) & 7); }

  void Reset() {
    BytePos = 0;
    BitPos = 0;
  }

  uint8_t* Buffer = nullptr;
  int32_t BytePos = 0;
  uint32_t BitPos = 0;
};
