// Guards the PPM unit allocator, whose every choice decides at which byte
// the model runs out of memory: the split of a 1 MB block into text area
// and units, the size classes, taking units from the gap, splitting a larger
// free block, gluing neighbours back together, and the last resort of taking
// units from the top of the text area.
#include <gtest/gtest.h>

#include "unpack/unit_allocator.h"

namespace {

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    A.Start(1);
    A.Initialise();
  }
  UnitAllocator A;
};

}  // namespace

TEST_F(AllocatorTest, OneMegabyteSplit) {
  EXPECT_EQ(A.HeldSize, 1048576u);
  EXPECT_EQ(A.MemEnd, 1048572u);  // whole units
  EXPECT_EQ(A.TextPos, 0u);
  EXPECT_EQ(A.UnitAreaStart, 131128u);
  EXPECT_EQ(A.UnitAreaLimit, 131128u);
  EXPECT_EQ(A.GapLow, 131128u);
  EXPECT_EQ(A.GapHigh - A.GapLow, 917448u);  // 84 * (131072 / 12)
  EXPECT_EQ(A.GapHigh, 1048576u);
}

TEST_F(AllocatorTest, SizeClasses) {
  const uint8_t units[38] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,  32,  36,  40,  44,  48,  52,
                             56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (int i = 0; i < 38; i++) EXPECT_EQ(A.UnitsOfClass[i], units[i]) << i;
  const struct {
    int Units;
    int Class;
  } lookups[] = {{1, 0}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {13, 8}, {25, 12}, {29, 13}, {127, 37}, {128, 37}};
  for (const auto& l : lookups) EXPECT_EQ(A.ClassOfUnits[l.Units - 1], l.Class) << l.Units;
}

TEST_F(AllocatorTest, UnitsUpwardsContextsDownwards) {
  const uint32_t low = A.GapLow, high = A.GapHigh;
  EXPECT_EQ(A.AllocUnits(5), low);  // class of 6 units
  EXPECT_EQ(A.GapLow, low + 6 * 12);
  EXPECT_EQ(A.AllocContext(), high - 12);
  EXPECT_EQ(A.AllocContext(), high - 24);
}

TEST_F(AllocatorTest, FreedBlocksAreReusedByClass) {
  const uint32_t a = A.AllocUnits(3);
  A.AllocUnits(1);
  A.FreeUnits(a, 3);
  EXPECT_EQ(A.FreeChains[2], a);
  EXPECT_EQ(A.AllocUnits(3), a);
  EXPECT_EQ(A.FreeChains[2], 0u);
}

TEST_F(AllocatorTest, GrowAndShrinkMoveOnlyAcrossClasses) {
  const uint32_t a = A.AllocUnits(4);
  A.MemBegin[a] = 0x5A;
  EXPECT_EQ(A.GrowUnits(a, 5), a);  // 5 and 6 units share a class
  const uint32_t b = A.GrowUnits(a, 4);  // 4 -> 5 units: class 3 -> 4, moved
  EXPECT_NE(b, a);
  EXPECT_EQ(A.MemBegin[b], 0x5A);
  EXPECT_EQ(A.FreeChains[3], a);
  // Shrinking 6 -> 2 units with no free block of 2 splits in place: the
  // rest (4 units) goes to its class.
  EXPECT_EQ(A.ShrinkUnits(b, 6, 2), b);
  EXPECT_EQ(A.FreeChains[3], b + 2 * 12);
}

// With the gap closed, a request for 1 unit takes the only free block (12
// units) and splits the 11 left over into the largest class that fits (10
// units) and the rest (1 unit).
TEST_F(AllocatorTest, SplittingALargerFreeBlock) {
  const uint32_t big = A.AllocUnits(12);
  A.GapLow = A.GapHigh;  // the gap is used up
  A.FreeUnits(big, 12);
  A.GlueCountdown = 1;   // no gluing on this call
  EXPECT_EQ(A.AllocUnits(1), big);
  EXPECT_EQ(A.FreeChains[6], big + 12);            // 10 units
  EXPECT_EQ(A.FreeChains[0], big + 12 + 10 * 12);  // 1 unit
  EXPECT_EQ(A.FreeChains[7], 0u);
}

// Gluing merges free neighbours into one block and files it by size: two
// neighbouring blocks of 4 and 6 units become one of 10.
TEST_F(AllocatorTest, GluingMergesNeighbours) {
  const uint32_t a = A.AllocUnits(4);
  const uint32_t b = A.AllocUnits(6);
  A.AllocUnits(1);  // keeps b from touching the gap
  ASSERT_EQ(b, a + 4 * 12);
  A.FreeUnits(a, 4);
  A.FreeUnits(b, 6);
  A.GapLow = A.GapHigh;
  A.GlueCountdown = 0;  // the next rare allocation glues first
  EXPECT_EQ(A.AllocUnits(10), a);
  EXPECT_EQ(A.FreeChains[3], 0u);
  EXPECT_EQ(A.FreeChains[4], 0u);
  EXPECT_EQ(A.GlueCountdown, 255);
}

// With no free block at all, units come from the top of the text area's
// free room while more than their size is left.
TEST_F(AllocatorTest, UnitsFromTheTextAreaAsTheLastResort) {
  A.GapLow = A.GapHigh;
  A.GlueCountdown = 1;
  const uint32_t start = A.UnitAreaStart;
  EXPECT_EQ(A.AllocUnits(2), start - 24);
  EXPECT_EQ(A.UnitAreaStart, start - 24);
  EXPECT_EQ(A.UnitAreaLimit, start - 24);
  EXPECT_EQ(A.GlueCountdown, 0);
  A.TextPos = A.UnitAreaLimit - 24;  // exactly 24 bytes left: not more than asked
  A.GlueCountdown = 1;
  EXPECT_EQ(A.AllocUnits(2), 0u);
}

TEST_F(AllocatorTest, StopFreesTheMemory) {
  A.Stop();
  EXPECT_EQ(A.HeldSize, 0u);
  EXPECT_EQ(A.Memory(), nullptr);
  A.Start(2);
  EXPECT_EQ(A.HeldSize, 2u << 20);
}
