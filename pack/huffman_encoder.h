// The writing side of the packed bit stream: an MSB-first bit writer and
// length-limited canonical Huffman codes that the decoder's tables read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Collects bits most significant first, as the decoder's bit reader takes
// them. Bytes are complete once eight bits are in; AlignToByte pads with
// zero bits.
class BitWriter {
 public:
  // Appends the low `bits` bits of value (bits 0 to 32), first bit highest.
  void Put(uint32_t value, uint32_t bits) {
    for (uint32_t done = 0; done < bits;) {
      const uint32_t take = bits - done < 24 ? bits - done : 24;
      const uint32_t chunk = (value >> (bits - done - take)) & ((1u << take) - 1);
      Pending = (Pending << take) | chunk;
      PendingBits += take;
      done += take;
      while (PendingBits >= 8) {
        PendingBits -= 8;
        Bytes.push_back(uint8_t(Pending >> PendingBits));
      }
      Pending &= (uint64_t(1) << PendingBits) - 1;
    }
    BitCount += bits;
  }
  void AlignToByte() {
    if (PendingBits > 0) Put(0, 8 - PendingBits);
  }
  // Bits written since construction.
  uint64_t BitCount = 0;
  // Complete bytes not yet taken by the owner (who may clear it).
  std::vector<uint8_t> Bytes;

 private:
  uint64_t Pending = 0;
  uint32_t PendingBits = 0;
};

// Code lengths for count symbols of the given frequencies, none longer than
// maxBits (at most 15): 0 for unused symbols, 1 for a lone used symbol, and
// a complete prefix code otherwise.
void BuildLimitedCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t maxBits,
                             uint8_t* lengths);

// Canonical codes for the lengths, in the order the decoder assigns them:
// by length, then by symbol value.
void BuildCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes);
