// RangeDecoder: the carry-less range decoder of PPM blocks.
//
// It reads whole bytes from the Unpacker's bit reader buffer (the bit
// position is not used: a PPM block starts on a byte boundary) and calls the
// owner's refill when the read position comes within 30 bytes of the end of
// the 32768-byte buffer. A position the refill could not bring back into the
// buffer (input exhausted or broken) reads as 0 and does not advance, so no
// stream makes the decoder read outside its buffer; the Unpacker's main loop
// ends the entry there.
//
// The coder keeps Low and Range of the encoder's interval and Code, the
// stream value in the same scale; the model sets SubLow, SubHigh (and
// SubTotal) for each decision and calls Decode, then Normalize. All
// arithmetic is unsigned 32-bit and wraps.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"

constexpr uint32_t RANGE_TOP = 1u << 24;
constexpr uint32_t RANGE_BOTTOM = 1u << 15;

class RangeDecoder {
 public:
  typedef bool (*RefillFunction)(void* owner);

  // Where bytes come from: the reader's buffer, refilled through refill(owner).
  void Attach(BitReader* input, RefillFunction refill, void* owner) {
    Input = input;
    Refill = refill;
    Owner = owner;
  }

  uint8_t GetByte() {
    if (Input->BytePos > BIT_READER_BUFFER_SIZE - 30) {
      Refill(Owner);
      if (Input->BytePos >= BIT_READER_BUFFER_SIZE) return 0;
    }
    return Input->Buffer[Input->BytePos++];
  }

  void Start() {
    Low = 0;
    Code = 0;
    Range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) Code = (Code << 8) | GetByte();
  }

  // The count within a total of scale. Range becomes 0 only when scale
  // exceeds it, which no well-formed stream asks for; the caller must then
  // treat the stream as broken (Valid() tells).
  uint32_t ScaledCount(uint32_t scale) {
    SubTotal = scale;
    Range /= scale;
    return Range != 0 ? (Code - Low) / Range : 0xFFFFFFFFu;
  }
  bool Valid() const { return Range != 0; }

  // The count within a total of 2^bits (the range is at least 2^15 here,
  // so it stays non-zero for the 14 bits the model asks).
  uint32_t ShiftedCount(uint32_t bits) {
    Range >>= bits;
    return (Code - Low) / Range;
  }

  void Decode() {
    Low += Range * SubLow;
    Range *= SubHigh - SubLow;
  }

  void Normalize() {
    for (;;) {
      if ((Low ^ (Low + Range)) >= RANGE_TOP) {
        if (Range >= RANGE_BOTTOM) break;
        Range = (0u - Low) & (RANGE_BOTTOM - 1);
      }
      Code = (Code << 8) | GetByte();
      Range <<= 8;
      Low <<= 8;
    }
  }

  uint32_t Low = 0;
  uint32_t Code = 0;
  uint32_t Range = 0;
  uint32_t SubLow = 0;
  uint32_t SubHigh = 0;
  uint32_t SubTotal = 0;

 private:
  BitReader* Input = nullptr;
  RefillFunction Refill = nullptr;
  void* Owner = nullptr;
};
