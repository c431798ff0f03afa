// Test helpers for the LZ decoder: a commented bit writer that crafts packed
// streams field by field, a reference model of the window that computes
// the bytes a symbol sequence must produce, and a harness that runs the real
// Unpacker over packed bytes (put in a temporary file that serves as the
// archive) into a memory target.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_bit_writer.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

// Reaches the decoder's private state, for checks the output cannot show.
struct UnpackerTestAccess {
  static uint32_t* RecentDistances(Unpacker& u) { return u.RecentDistances; }
  static int32_t& LowBitsRepeatLeft(Unpacker& u) { return u.LowBitsRepeatLeft; }
  static uint32_t& RepeatedLowBits(Unpacker& u) { return u.RepeatedLowBits; }
  static bool& TablesValid(Unpacker& u) { return u.TablesValid; }
  static uint32_t& WindowPos(Unpacker& u) { return u.WindowPos; }
  static BitReader& Input(Unpacker& u) { return u.Input; }
  static int32_t& InputEnd(Unpacker& u) { return u.InputEnd; }
  static int32_t& RefillMark(Unpacker& u) { return u.RefillMark; }
  static bool RefillInput(Unpacker& u) { return u.RefillInput(); }
  static void ResetState(Unpacker& u, bool solid) { u.ResetState(solid); }
  static uint64_t FilterWork(Unpacker& u) { return u.Filters.EntryWork; }
};

// A crafted LZ stream with uniform code widths: by default every main
// symbol has a 9-bit code equal to its value, distance slots 6 bits,
// low-distance symbols 5 bits, length slots 5 bits. Such tables are
// incomplete, which the decoder accepts; they make a symbol's code its
// plain value.
class UniformStream {
 public:
  uint32_t MainWidth = 9, DistanceWidth = 6, LowWidth = 5, LengthWidth = 5;

  // Block header: LZ, lengths absolute (bit 14 clear); the code-length
  // table gives each of its 20 symbols 5 bits (code = symbol), then the 404
  // lengths go as plain symbols.
  void Header(uint32_t main = 9, uint32_t distance = 6, uint32_t low = 5, uint32_t length = 5) {
    MainWidth = main, DistanceWidth = distance, LowWidth = low, LengthWidth = length;
    HeaderBits(false, main, distance, low, length);
  }
  // Block header with bit 14 set: each length is (value + previous) mod 16,
  // here the same value added to every length.
  void HeaderDelta(uint32_t add) {
    MainWidth = (MainWidth + add) & 15, DistanceWidth = (DistanceWidth + add) & 15;
    LowWidth = (LowWidth + add) & 15, LengthWidth = (LengthWidth + add) & 15;
    HeaderBits(true, add, add, add, add);
  }
  void Literal(uint8_t byte) { W.Put(byte, MainWidth); }
  void Symbol(uint32_t main) { W.Put(main, MainWidth); }
  // Main symbol 271 + slot for length, with the distance's slot and bits.
  // length: the length before the long-distance bonus.
  void Match(uint32_t length, uint32_t distance, int lowSymbol = -1);
  // Symbols 259-262 with a length.
  void Repeat(uint32_t index, uint32_t length);
  // Symbols 263-270: length 2.
  void Short(uint32_t distance);
  // End mark: "1" new tables follow, "00" entry ends keeping the tables,
  // "01" entry ends and the next solid entry reads new tables.
  void EndNewTables() {
    Symbol(256);
    W.Put(1, 1);
  }
  void EndEntry(bool nextNeedsTables) {
    Symbol(256);
    W.Put(nextNeedsTables ? 1 : 0, 2);
  }
  TestBitWriter W;

 private:
  void HeaderBits(bool delta, uint32_t main, uint32_t distance, uint32_t low, uint32_t length) {
    W.Align();
    W.Put(0, 1);  // bit 15: LZ, not PPM
    W.Put(delta ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) W.Put(5, 4);
    const uint32_t values[4] = {main, distance, low, length};
    const uint32_t counts[4] = {299, 60, 17, 28};
    for (int t = 0; t < 4; t++)
      for (uint32_t i = 0; i < counts[t]; i++) W.Put(values[t], 5);
  }
};

// The window semantics, applied to a vector: what the output must be.
struct ReferenceOutput {
  std::vector<uint8_t> Bytes;
  void Literal(uint8_t b) { Bytes.push_back(b); }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) Bytes.push_back(Bytes[Bytes.size() - distance]);
  }
};

// Runs the Unpacker over packed bytes, one entry per call; the same
// decoder object serves consecutive (solid) entries.
class DecodeHarness {
 public:
  DecodeHarness();
  ~DecodeHarness();
  // Decodes one entry of the given unpacked size; returns the bytes that
  // reached the stream (with room for far more than expected, so that
  // overlong output would show).
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64_t expected, bool solid,
                              int version = 29);
  // Prepares the stream for one entry without decoding (for refill tests).
  void Attach(const std::vector<uint8_t>& packed);

  TempFolder Folder;
  UnpackStream Stream;
  ArchiveFile Archive;
  std::unique_ptr<Unpacker> Decoder;
  std::vector<uint8_t> Target;
  int Count = 0;
};

// ---- Definitions ----

namespace lz_test_detail {
constexpr uint8_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_BITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Distance slots written out the long way from the per-bit counts.
struct Slots {
  uint32_t Base[60];
  uint32_t Bits[60];
  Slots() {
    const uint32_t perBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t slot = 0, total = 0;
    for (uint32_t b = 0; b < 19; b++)
      for (uint32_t i = 0; i < perBits[b]; i++) {
        Base[slot] = total;
        Bits[slot] = b;
        slot++;
        total += 1u << b;
      }
  }
};
inline const Slots& DistanceSlots() {
  static const Slots slots;
  return slots;
}
inline uint32_t LengthSlot(uint32_t value) {
  uint32_t s = 0;
  while (s + 1 < 28 && LENGTH_BASE[s + 1] <= value) s++;
  return s;
}
}  // namespace lz_test_detail

inline void UniformStream::Match(uint32_t length, uint32_t distance, int lowSymbol) {
  const uint32_t coded = length - 3;
  const uint32_t slot = lz_test_detail::LengthSlot(coded);
  Symbol(271 + slot);
  const uint32_t lengthBits = lz_test_detail::LENGTH_BITS[slot];
  if (lengthBits) W.Put(coded - lz_test_detail::LENGTH_BASE[slot], lengthBits);
  const lz_test_detail::Slots& slots = lz_test_detail::DistanceSlots();
  uint32_t d = 0;
  while (d + 1 < 60 && slots.Base[d + 1] <= distance - 1) d++;
  W.Put(d, DistanceWidth);
  const uint32_t extra = distance - 1 - slots.Base[d];
  const uint32_t bits = slots.Bits[d];
  if (bits == 0) return;
  if (d <= 9) {
    W.Put(extra, bits);
    return;
  }
  if (bits > 4) W.Put(extra >> 4, bits - 4);
  // The low four bits: a low-distance symbol (its value, or 16 to repeat
  // the last one), or nothing at all while a repeat run lasts (-2).
  if (lowSymbol == -2) return;
  W.Put(lowSymbol >= 0 ? uint32_t(lowSymbol) : (extra & 15), LowWidth);
}

inline void UniformStream::Repeat(uint32_t index, uint32_t length) {
  Symbol(259 + index);
  const uint32_t slot = lz_test_detail::LengthSlot(length - 2);
  W.Put(slot, LengthWidth);
  const uint32_t lengthBits = lz_test_detail::LENGTH_BITS[slot];
  if (lengthBits) W.Put(length - 2 - lz_test_detail::LENGTH_BASE[slot], lengthBits);
}

inline void UniformStream::Short(uint32_t distance) {
  const uint32_t base[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  const uint32_t bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  uint32_t slot = 0;
  while (slot + 1 < 8 && base[slot + 1] <= distance - 1) slot++;
  Symbol(263 + slot);
  W.Put(distance - 1 - base[slot], bits[slot]);
}

inline DecodeHarness::DecodeHarness() {
  Decoder = std::make_unique<Unpacker>(&Stream);
  Decoder->AttachWindow();
}

inline DecodeHarness::~DecodeHarness() {
  Decoder.reset();
  Archive.Close();
}

inline void DecodeHarness::Attach(const std::vector<uint8_t>& packed) {
  Archive.Close();
  const std::string name = Folder / ("packed" + std::to_string(Count++) + ".bin");
  ASSERT_TRUE(WriteWholeFile(name, std::string(packed.begin(), packed.end())));
  ASSERT_TRUE(Archive.Open(name.c_str(), nullptr));
  Stream.TotalPacked = 0;
  Stream.TotalUnpacked = 0;
  Stream.OutputCrc = 0xFFFFFFFFu;
  Stream.PartDataCrc = 0xFFFFFFFFu;
  Stream.PackedLeft = int64_t(packed.size());
  Stream.ContinuesInNext = false;
  Stream.VolumeSwitchFailed = false;
  Stream.ShowProgress = false;
  Stream.AttachFiles(&Archive, nullptr);
}

inline std::vector<uint8_t> DecodeHarness::Decode(const std::vector<uint8_t>& packed,
                                                  int64_t expected, bool solid, int version) {
  Attach(packed);
  Target.assign(size_t(std::max<int64_t>(expected, 0)) + 0x100000, 0xEE);
  Stream.AttachMemoryTarget(Target.data(), uint32_t(Target.size()));
  Decoder->ExpectedSize = expected;
  Decoder->Decompress(version, solid);
  const size_t written = size_t(Stream.MemoryTargetPos - Target.data());
  return std::vector<uint8_t>(Target.begin(), Target.begin() + written);
}
