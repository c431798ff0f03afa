// UnitAllocator: the memory of the PPM model, one block carved into 12-byte
// units.
//
// Layout of the block (offsets from MemBegin, which is offset 0):
//
//   0 ........ TextPos ....... UnitAreaLimit/UnitAreaStart .. GapLow ... GapHigh .. HeldSize
//   | text area, grows up |   (free room)  | units taken upwards | gap | contexts taken downwards |
//
// The text area holds the symbols the model has seen; the unit area holds
// contexts (one unit) and state arrays (two 6-byte states per unit), taken
// upwards from GapLow and downwards from GapHigh until the gap closes, then
// from 38 free lists of blocks by size class, and last from the top of the
// text area. When none of that gives a block the caller restarts the model.
// The exact order of these choices decides at which byte the model runs out
// of memory, so the encoder and decoder of a stream must make the same
// choices: every step here is deterministic and reads nothing but memory the
// allocator or the model wrote.
//
// References are 32-bit offsets from MemBegin, 0 meaning none. The block is
// allocated with one spare unit after MemEnd (plus a zeroed margin) so that a
// context at MemEnd, or a peek at the unit after the last block while
// gluing, stays inside memory; that spare unit never looks like a free block.
#pragma once

#include <cstdint>
#include <cstring>

// Little-endian 16- and 32-bit fields of model memory, at any byte offset.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline uint32_t PpmLoad16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t PpmLoad32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void PpmStore16(uint8_t* p, uint32_t v) {
  const uint16_t w = uint16_t(v);
  std::memcpy(p, &w, 2);
}
inline void PpmStore32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
#else
inline uint32_t PpmLoad16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t PpmLoad32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PpmStore16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PpmStore32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
#endif

constexpr uint32_t PPM_UNIT_SIZE = 12;
// Allocated, zeroed bytes after the spare unit (see AddressableSize): room
// for 256 states, and a little more.
constexpr uint32_t PPM_SPARE_MARGIN = 6 * 256 + 64;
constexpr int PPM_SIZE_CLASSES = 38;

class UnitAllocator {
 public:
  UnitAllocator();
  ~UnitAllocator();
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  // Holds megabytes × 2^20 bytes of model memory: keeps the block when the
  // size is unchanged, otherwise reallocates (failure: ReportMemoryError).
  void Start(uint32_t megabytes);
  // Frees the memory; HeldSize becomes 0.
  void Stop();
  // Empties the block for a model restart: text area empty, all units in
  // the gap, free lists empty.
  void Initialise();

  // A block of n units (1 to 128), 0 when there is none.
  uint32_t AllocUnits(uint32_t n);
  // One unit for a context, 0 when there is none.
  uint32_t AllocContext();
  // The array of n units grown to n + 1 units (moved when its size class
  // changes), 0 when there is no room; the old block is then still valid.
  uint32_t GrowUnits(uint32_t block, uint32_t n);
  // The array shrunk from `from` to `to` units; where it now lives.
  uint32_t ShrinkUnits(uint32_t block, uint32_t from, uint32_t to);
  // Gives an array of n units back.
  void FreeUnits(uint32_t block, uint32_t n);

  uint8_t* Memory() const { return MemBegin; }
  // Bytes addressable from MemBegin: MemEnd plus the spare unit.
  uint32_t AddressableSize() const { return MemEnd + PPM_UNIT_SIZE; }

  uint32_t HeldSize = 0;
  uint8_t UnitsOfClass[PPM_SIZE_CLASSES];
  uint8_t ClassOfUnits[128];
  uint8_t GlueCountdown = 0;
  uint8_t* MemBegin = nullptr;
  uint32_t MemEnd = 0;
  uint32_t GapLow = 0;
  uint32_t GapHigh = 0;
  uint32_t FreeChains[PPM_SIZE_CLASSES] = {};
  uint32_t TextPos = 0;
  uint32_t UnitAreaStart = 0;
  uint32_t UnitAreaLimit = 0;

 private:
  void Put(uint32_t block, int sizeClass);
  uint32_t Take(int sizeClass);
  void Split(uint32_t block, int oldClass, int newClass);
  uint32_t AllocRarely(int sizeClass);
  void GlueFreeBlocks();
  void CopyUnits(uint32_t to, uint32_t from, uint32_t units);

  uint32_t Load32(uint32_t at) const { return PpmLoad32(MemBegin + at); }
  void Store32(uint32_t at, uint32_t v) { PpmStore32(MemBegin + at, v); }
  uint32_t Load16(uint32_t at) const { return PpmLoad16(MemBegin + at); }
  void Store16(uint32_t at, uint32_t v) { PpmStore16(MemBegin + at, v); }
};
