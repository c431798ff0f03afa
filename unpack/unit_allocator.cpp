// The PPM model's unit allocator; the layout is described in the header.
#include "unpack/unit_allocator.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "unpack/model_memory.h"

namespace {

// Zeroed bytes after the spare unit: reads that peek a little past a block
// (the free mark of the unit after the topmost block) land here, and so does
// any array of up to 256 states that starts at or below MemEnd.
constexpr uint32_t SPARE_MARGIN = PPM_SPARE_MARGIN;

// A block stamped while gluing carries this in its first 16 bits; nothing
// the model stores there can take this value (a context's symbol count is
// at most 256, a state's weight stays below 255).
constexpr uint32_t FREE_MARK = 0xFFFF;

// The head of the ring used while gluing lives outside the memory block.
constexpr uint32_t RING_HEAD = 0xFFFFFFFFu;

}  // namespace

UnitAllocator::UnitAllocator() {
  int k = 0;
  for (int i = 0; i < 4; i++) UnitsOfClass[k++] = uint8_t(1 + i);
  for (int i = 0; i < 4; i++) UnitsOfClass[k++] = uint8_t(6 + 2 * i);
  for (int i = 0; i < 4; i++) UnitsOfClass[k++] = uint8_t(15 + 3 * i);
  for (int i = 0; i < 26; i++) UnitsOfClass[k++] = uint8_t(28 + 4 * i);
  for (int n = 0, c = 0; n < 128; n++) {
    while (UnitsOfClass[c] < n + 1) c++;
    ClassOfUnits[n] = uint8_t(c);
  }
}

UnitAllocator::~UnitAllocator() { Stop(); }

void UnitAllocator::Start(uint32_t megabytes) {
  const uint32_t size = megabytes << 20;
  if (size == HeldSize) return;
  Stop();
  const uint32_t units = size / PPM_UNIT_SIZE * PPM_UNIT_SIZE;
  // Zero-filled once, so that nothing the model might ever read depends on
  // what the memory held before.
  MemBegin = AllocateModelMemory(size_t(units) + PPM_UNIT_SIZE + SPARE_MARGIN);
  if (MemBegin == nullptr) ReportMemoryError();
  MemEnd = units;
  HeldSize = size;
}

void UnitAllocator::Stop() {
  if (HeldSize != 0) {
    FreeModelMemory(MemBegin, size_t(MemEnd) + PPM_UNIT_SIZE + SPARE_MARGIN);
    HeldSize = 0;
    MemBegin = nullptr;
  }
  // With MemEnd and TextPos at 0 no reference counts as valid any more.
  MemEnd = 0;
  TextPos = GapLow = GapHigh = UnitAreaStart = UnitAreaLimit = 0;
}

void UnitAllocator::Initialise() {
  std::memset(FreeChains, 0, sizeof(FreeChains));
  TextPos = 0;
  // Seven eighths of the memory, in whole units, for the unit area.
  const uint32_t unitBytes = 84 * (HeldSize / 8 / 12);
  const uint32_t textBytes = HeldSize - unitBytes;
  UnitAreaStart = GapLow = textBytes;
  UnitAreaLimit = textBytes;
  GapHigh = GapLow + unitBytes;
  GlueCountdown = 0;
}

void UnitAllocator::Put(uint32_t block, int sizeClass) {
  Store32(block, FreeChains[sizeClass]);
  FreeChains[sizeClass] = block;
}

uint32_t UnitAllocator::Take(int sizeClass) {
  const uint32_t block = FreeChains[sizeClass];
  FreeChains[sizeClass] = Load32(block);
  return block;
}

void UnitAllocator::Split(uint32_t block, int oldClass, int newClass) {
  uint32_t rest = UnitsOfClass[oldClass] - UnitsOfClass[newClass];
  uint32_t at = block + UnitsOfClass[newClass] * PPM_UNIT_SIZE;
  int c = ClassOfUnits[rest - 1];
  if (UnitsOfClass[c] != rest) {
    c--;
    Put(at, c);
    at += UnitsOfClass[c] * PPM_UNIT_SIZE;
    rest -= UnitsOfClass[c];
  }
  Put(at, ClassOfUnits[rest - 1]);
}

uint32_t UnitAllocator::AllocUnits(uint32_t n) {
  const int c = ClassOfUnits[n - 1];
  if (FreeChains[c] != 0) return Take(c);
  const uint32_t bytes = UnitsOfClass[c] * PPM_UNIT_SIZE;
  if (GapHigh - GapLow >= bytes) {
    const uint32_t block = GapLow;
    GapLow += bytes;
    return block;
  }
  return AllocRarely(c);
}

uint32_t UnitAllocator::AllocContext() {
  if (GapHigh != GapLow) {
    GapHigh -= PPM_UNIT_SIZE;
    return GapHigh;
  }
  if (FreeChains[0] != 0) return Take(0);
  return AllocRarely(0);
}

uint32_t UnitAllocator::AllocRarely(int sizeClass) {
  if (GlueCountdown == 0) {
    GlueCountdown = 255;
    GlueFreeBlocks();
    if (FreeChains[sizeClass] != 0) return Take(sizeClass);
  }
  for (int c = sizeClass + 1; c < PPM_SIZE_CLASSES; c++) {
    if (FreeChains[c] != 0) {
      const uint32_t block = Take(c);
      Split(block, c, sizeClass);
      return block;
    }
  }
  GlueCountdown--;
  // Last resort: the top of the text area's free room.
  const uint32_t bytes = UnitsOfClass[sizeClass] * PPM_UNIT_SIZE;
  if (UnitAreaLimit - TextPos > bytes) {
    UnitAreaLimit -= bytes;
    UnitAreaStart -= bytes;
    return UnitAreaStart;
  }
  return 0;
}

void UnitAllocator::CopyUnits(uint32_t to, uint32_t from, uint32_t units) {
  std::memcpy(MemBegin + to, MemBegin + from, size_t(units) * PPM_UNIT_SIZE);
}

uint32_t UnitAllocator::GrowUnits(uint32_t block, uint32_t n) {
  const int oldClass = ClassOfUnits[n - 1];
  if (oldClass == ClassOfUnits[n]) return block;
  const uint32_t grown = AllocUnits(n + 1);
  if (grown == 0) return 0;
  CopyUnits(grown, block, n);
  Put(block, oldClass);
  return grown;
}

uint32_t UnitAllocator::ShrinkUnits(uint32_t block, uint32_t from, uint32_t to) {
  const int oldClass = ClassOfUnits[from - 1];
  const int newClass = ClassOfUnits[to - 1];
  if (oldClass == newClass) return block;
  if (FreeChains[newClass] != 0) {
    const uint32_t moved = Take(newClass);
    CopyUnits(moved, block, to);
    Put(block, oldClass);
    return moved;
  }
  Split(block, oldClass, newClass);
  return block;
}

void UnitAllocator::FreeUnits(uint32_t block, uint32_t n) { Put(block, ClassOfUnits[n - 1]); }

// Merges neighbouring free blocks into larger ones and sorts the result back
// into the free lists. Free blocks are stamped with FREE_MARK and their unit
// count and chained into a doubly linked ring (Next at +4, Prev at +8); a
// block whose right neighbour carries the stamp swallows it. The zero byte
// at GapLow keeps a block that ends at the gap from reading the gap's stale
// bytes as a stamp.
void UnitAllocator::GlueFreeBlocks() {
  uint32_t headNext = RING_HEAD;
  uint32_t headPrev = RING_HEAD;
  auto setNext = [&](uint32_t block, uint32_t next) {
    if (block == RING_HEAD)
      headNext = next;
    else
      Store32(block + 4, next);
  };
  auto setPrev = [&](uint32_t block, uint32_t prev) {
    if (block == RING_HEAD)
      headPrev = prev;
    else
      Store32(block + 8, prev);
  };
  auto next = [&](uint32_t block) { return block == RING_HEAD ? headNext : Load32(block + 4); };
  auto unlink = [&](uint32_t block) {
    const uint32_t prev = Load32(block + 8);
    const uint32_t after = Load32(block + 4);
    setNext(prev, after);
    setPrev(after, prev);
  };

  if (GapLow != GapHigh) MemBegin[GapLow] = 0;

  for (int c = 0; c < PPM_SIZE_CLASSES; c++) {
    while (FreeChains[c] != 0) {
      const uint32_t block = Take(c);
      // Inserted right after the head.
      Store32(block + 4, headNext);
      Store32(block + 8, RING_HEAD);
      setPrev(headNext, block);
      headNext = block;
      Store16(block, FREE_MARK);
      Store16(block + 2, UnitsOfClass[c]);
    }
  }
  (void)headPrev;

  const uint32_t limit = AddressableSize();
  for (uint32_t block = headNext; block != RING_HEAD; block = next(block)) {
    for (;;) {
      const uint32_t count = Load16(block + 2);
      const uint32_t neighbour = block + count * PPM_UNIT_SIZE;
      // Free blocks never reach past the unit area; the bound only keeps a
      // damaged count from reading outside the block.
      if (neighbour + 4 > limit) break;
      if (Load16(neighbour) != FREE_MARK) break;
      const uint32_t total = count + Load16(neighbour + 2);
      if (total >= 0x10000) break;
      if (block + total * PPM_UNIT_SIZE > limit) break;
      unlink(neighbour);
      Store16(block + 2, total);
    }
  }

  while (headNext != RING_HEAD) {
    uint32_t block = headNext;
    unlink(block);
    uint32_t n = Load16(block + 2);
    for (; n > 128; n -= 128, block += 128 * PPM_UNIT_SIZE) Put(block, PPM_SIZE_CLASSES - 1);
    int c = ClassOfUnits[n - 1];
    if (UnitsOfClass[c] != n) {
      c--;
      const uint32_t k = n - UnitsOfClass[c];
      Put(block + (n - k) * PPM_UNIT_SIZE, int(k) - 1);
    }
    Put(block, c);
  }
}
