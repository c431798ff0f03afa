// Guards the input refill of the decoder: when unread bytes move to the
// front, how much is asked of the stream (whole 16-byte units of the free
// room), and when a refill fails.
#include <gtest/gtest.h>

#include "tests/unit/unpack/lz_test_support.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 7 + (i >> 8));
  return bytes;
}

struct LzRefill : ::testing::Test {
  DecodeHarness H;
  std::vector<uint8_t> Packed = Pattern(100000);
  Unpacker& U() { return *H.Decoder; }
  BitReader& In() { return UnpackerTestAccess::Input(U()); }
  int32_t& InputEnd() { return UnpackerTestAccess::InputEnd(U()); }
  void SetUp() override {
    H.Attach(Packed);
    UnpackerTestAccess::ResetState(U(), false);
    ASSERT_TRUE(UnpackerTestAccess::RefillInput(U()));
    ASSERT_EQ(InputEnd(), 32768);
    ASSERT_EQ(H.Stream.TotalPacked, 32768);
  }
};

}  // namespace

TEST_F(LzRefill, MovesTheUnreadTailOncePastTheMiddle) {
  In().BytePos = 20001;
  In().BitPos = 5;
  ASSERT_TRUE(UnpackerTestAccess::RefillInput(U()));
  EXPECT_EQ(In().BytePos, 0);
  EXPECT_EQ(In().BitPos, 5u);  // untouched
  // 12767 kept; (32768 - 12767) rounded down to 16 = 20000 asked and read.
  EXPECT_EQ(H.Stream.TotalPacked, 32768 + 20000);
  EXPECT_EQ(InputEnd(), 12767 + 20000);
  EXPECT_EQ(UnpackerTestAccess::RefillMark(U()), 12767 + 20000 - 30);
  EXPECT_EQ(In().Buffer[0], Packed[20001]);
  EXPECT_EQ(In().Buffer[12766], Packed[32767]);
  EXPECT_EQ(In().Buffer[12767], Packed[32768]);
  EXPECT_EQ(In().Buffer[32766], Packed[32768 + 19999]);
}

TEST_F(LzRefill, KeepsTheBufferBeforeTheMiddle) {
  In().BytePos = 100;
  InputEnd() = 1000;  // as if the stream had given only 1000 bytes so far
  ASSERT_TRUE(UnpackerTestAccess::RefillInput(U()));
  EXPECT_EQ(In().BytePos, 100);
  EXPECT_EQ(In().Buffer[100], Packed[100]);
  // (32768 - 1000) rounded down to 16 = 31760, appended at 1000.
  EXPECT_EQ(H.Stream.TotalPacked, 32768 + 31760);
  EXPECT_EQ(InputEnd(), 1000 + 31760);
  EXPECT_EQ(In().Buffer[1000], Packed[32768]);
}

TEST_F(LzRefill, EndOfDataIsNotAFailure) {
  H.Stream.PackedLeft = 0;
  In().BytePos = 32700;
  ASSERT_TRUE(UnpackerTestAccess::RefillInput(U()));
  EXPECT_EQ(InputEnd(), 68);
  EXPECT_EQ(UnpackerTestAccess::RefillMark(U()), 68 - 30);
}

TEST_F(LzRefill, FailsOncePastTheValidBytes) {
  In().BytePos = 32769;
  EXPECT_FALSE(UnpackerTestAccess::RefillInput(U()));
  EXPECT_EQ(H.Stream.TotalPacked, 32768);  // nothing read
}

TEST_F(LzRefill, FailsWhenTheStreamFails) {
  H.Archive.Close();
  In().BytePos = 30000;
  EXPECT_FALSE(UnpackerTestAccess::RefillInput(U()));
}
