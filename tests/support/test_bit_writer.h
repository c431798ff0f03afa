// A writer of bit streams, most significant bit first, as the decoders read
// them: the crafted streams of the decoder tests and of the fuzz targets.
#pragma once

#include <cstdint>
#include <vector>

class TestBitWriter {
 public:
  void Put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      if (Used == 0) Bytes.push_back(0);
      if ((value >> i) & 1) Bytes.back() |= uint8_t(0x80 >> Used);
      Used = (Used + 1) & 7;
    }
  }
  void Align() { Used = 0; }
  std::vector<uint8_t> Bytes;

 private:
  uint32_t Used = 0;  // bits used in the last byte
};
