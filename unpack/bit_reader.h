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

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap64(v);
#endif
}

// The bit access of BitReader and of the filter code reader: the 16 bits
// after bitPos bits of buffer[bytePos], the first in bit 15 (one 32-bit
// load, whose fourth byte is never among the bits returned), and moving on
// by n bits.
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

// A reader's position for a decoding loop that keeps it in registers
// (BitReader's own fields live in memory that byte stores may alias), with
// the next bits held in a 64-bit word. Refill loads the eight bytes from
// the position's byte on, without a branch, which leaves at least 57 bits
// to read: enough for a symbol and its extra bits; the loop refills before
// each part that could need more. The caller copies the position back
// (BytePos and BitPos of Position()).
//
// Next, the byte of the last refill, is at most seven bytes behind the
// position; the load touches Next + 7, which the decoder's refill margin
// keeps inside the buffer (behind the last valid byte: stale or zero bytes).
struct WideBits {
  WideBits(const uint8_t* buffer, int32_t bytePos, uint32_t bitPos)
      : Buffer(buffer), Next(buffer + bytePos), Used(bitPos) {
    Refill();
  }

  void Refill() {
    Next += Used >> 3;
    Used &= 7;
    Word = LoadBigEndian64(Next) << Used;
  }
  uint32_t PeekBits16() const { return uint32_t(Word >> 48); }
  void SkipBits(uint32_t n) {
    Word <<= n;
    Used += n;
  }
  // Reads an n-bit value, n from 0 (which reads nothing and gives 0) to 32.
  uint32_t ReadBits(uint32_t n) {
    const uint32_t value = uint32_t((Word >> 1) >> (63 - n));
    SkipBits(n);
    return value;
  }
  // Bits consumed from the start of the buffer.
  int32_t Position() const { return int32_t(Next - Buffer) * 8 + int32_t(Used); }

  const uint8_t* Buffer;
  const uint8_t* Next;
  // Bits of the word's load consumed: the word holds 64 - Used of them.
  uint32_t Used;
  uint64_t Word = 0;
};
