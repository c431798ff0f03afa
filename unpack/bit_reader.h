// BitReader: reads a packed stream most significant bit first.
//
// The reader holds a buffer of packed bytes and a position in bits: BytePos
// is the byte that holds the next unread bit, BitPos (0 to 7) how many of its
// bits, counted from the top, are already consumed. Peeking always takes the
// three bytes at BytePos, so callers keep BytePos + 2 inside the buffer; the
// refill margins of the decoder guarantee that, and nothing is checked here.
// (The load reads a fourth byte whose bits are dropped; behind the buffer's
// last byte that is a spare byte.)
// The reader does not know where valid data ends: the owner of the buffer
// tracks that (the Unpacker's InputEnd).
#pragma once

#include <cstdint>
#include <cstring>

constexpr int32_t BIT_READER_BUFFER_SIZE = 0x8000;
// Zeroed bytes behind the buffer that only the peek's wide load touches.
constexpr int32_t BIT_READER_SPARE = 1;

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap32(v);
#endif
}

// The bit access both BitReader and LocalBits use: the 16 bits after bitPos
// bits of buffer[bytePos], the first in bit 15 (one 32-bit load, whose
// fourth byte is never among the bits returned), and moving on by n bits.
inline uint32_t PeekBits16At(const uint8_t* buffer, int32_t bytePos, uint32_t bitPos) {
  return (LoadBigEndian32(buffer + bytePos) >> (16 - bitPos)) & 0xFFFF;
}
inline void AdvanceBits(int32_t& bytePos, uint32_t& bitPos, uint32_t n) {
  const uint32_t t = bitPos + n;
  bytePos += int32_t(t >> 3);
  bitPos = t & 7;
}

class BitReader {
 public:
  // Allocates the 32768-byte buffer (failure: ReportMemoryError). The buffer
  // starts out zeroed so that a corrupt stream that reads past its valid
  // bytes sees the same bits on every run.
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, the first in bit 15; nothing consumed. At the end of
  // the buffer the load's fourth byte falls on the spare byte.
  uint32_t PeekBits16() const { return PeekBits16At(Buffer, BytePos, BitPos); }

  // Consumes n bits, n from 0 to 16.
  void SkipBits(uint32_t n) { AdvanceBits(BytePos, BitPos, n); }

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

// A copy of a reader's position for a decoding loop that keeps it in
// registers (BitReader's own fields live in memory that byte stores may
// alias); the caller copies the position back.
struct LocalBits {
  const uint8_t* Buffer;
  int32_t BytePos;
  uint32_t BitPos;

  uint32_t PeekBits16() const { return PeekBits16At(Buffer, BytePos, BitPos); }
  void SkipBits(uint32_t n) { AdvanceBits(BytePos, BitPos, n); }
  uint32_t ReadBits(uint32_t n) {
    const uint32_t value = PeekBits16() >> (16 - n);
    SkipBits(n);
    return value;
  }
};
