// RangeEncoder: the carry-less range encoder whose output the module's
// RangeDecoder reads.
//
// Both sides keep the same Low and Range and normalise under the same rule,
// so every byte the encoder shifts out is the byte the decoder shifts in at
// the same step; the decoder holds four bytes more than it has consumed,
// which Flush provides at the end of a block. No carry can reach a byte
// already written: a byte leaves only when Low and Low + Range agree on it,
// or after Range was cut down to the distance to the next byte boundary.
#pragma once

#include <cstdint>
#include <vector>

class RangeEncoder {
 public:
  void Start() {
    Low = 0;
    Range = 0xFFFFFFFFu;
  }

  // Codes [low, high) out of total. False when total exceeds the range
  // (a decision the decoder could not take apart); nothing is coded then.
  bool EncodeScaled(uint32_t low, uint32_t high, uint32_t total) {
    const uint32_t r = Range / total;
    if (r == 0 || high <= low) return false;
    Range = r;
    Low += Range * low;
    Range *= high - low;
    return true;
  }
  // Codes [low, high) out of 2^bits.
  bool EncodeShifted(uint32_t low, uint32_t high, uint32_t bits) {
    if (high <= low) return false;
    Range >>= bits;
    Low += Range * low;
    Range *= high - low;
    return true;
  }

  void Normalize(std::vector<uint8_t>& out) {
    for (;;) {
      if ((Low ^ (Low + Range)) >= (1u << 24)) {
        if (Range >= (1u << 15)) break;
        Range = (0u - Low) & ((1u << 15) - 1);
      }
      out.push_back(uint8_t(Low >> 24));
      Range <<= 8;
      Low <<= 8;
    }
  }

  // The four bytes the decoder reads ahead; the block's coding ends here.
  void Flush(std::vector<uint8_t>& out) {
    for (int i = 0; i < 4; i++) {
      out.push_back(uint8_t(Low >> 24));
      Low <<= 8;
    }
  }

  uint32_t Low = 0;
  uint32_t Range = 0xFFFFFFFFu;
};
