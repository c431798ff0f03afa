// Guards the two name decoders on their own: UTF-8 with its stopping rules
// and surrogate pairs, and the compact Unicode encoding with each command,
// its capacity limit, and the bounds that keep a hostile command stream from
// reading past the name or the encoded bytes it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_file.h"

namespace {

std::u16string Utf8(const std::string& text, size_t capacity = NAME_SIZE) {
  std::vector<WideChar> out(capacity + 1, 0x7777);
  DecodeUtf8Name(text.c_str(), out.data(), capacity);
  return std::u16string(out.data());
}

TEST(DecodeUtf8Name, ValidAndInvalidSequences) {
  struct Case {
    const char* What;
    std::string Text;
    std::u16string Expected;
  };
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xC3\xA9", u"\x00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\x20AC"},
      {"four bytes make a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"top of the range", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"above the range stops", "a\xF4\x90\x80\x80" "b", u"a"},
      {"bad continuation stops", "a\xC3\x41" "b", u"a"},
      {"lone continuation stops", "a\x80" "b", u"a"},
      {"five-byte lead stops", "a\xF8\x88\x80\x80\x80", u"a"},
      {"sequence cut by the end", "a\xE2\x82", u"a"},
      {"overlong form is taken", "\xC0\xAF", u"/"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Expected, Utf8(c.Text)) << c.What;
}

TEST(DecodeUtf8Name, CapacityKeepsRoomForTheTerminatorAndWholePairs) {
  EXPECT_EQ(u"ab", Utf8("abcd", 3));
  // A pair that does not fit whole is not started.
  EXPECT_EQ(u"a", Utf8("a\xF0\x9F\x98\x80", 3));
  EXPECT_EQ(u"", Utf8("abc", 1));
}

struct CompactResult {
  std::vector<WideChar> Units;
  std::u16string Text() const { return std::u16string(Units.data()); }
};

// Runs the decoder with name and encoded placed inside larger arrays filled
// with 0xEE, so any read past the sizes given would show as 0xEE units.
CompactResult Compact(const std::string& name, const std::vector<uint8_t>& encoded, size_t capacity = 1024) {
  std::vector<uint8_t> nameArea(4096, 0xEE);
  std::memcpy(nameArea.data(), name.data(), name.size());
  std::vector<uint8_t> codeArea(4096, 0xEE);
  if (!encoded.empty()) std::memcpy(codeArea.data(), encoded.data(), encoded.size());
  CompactResult result;
  result.Units.assign(capacity + 8, 0x7777);
  DecodeUnicodeName(nameArea.data(), name.size(), codeArea.data(), encoded.size(), result.Units.data(),
                    capacity);
  return result;
}

TEST(DecodeUnicodeName, EachCommand) {
  EXPECT_EQ(u"abc", Compact("abc", {0x00, 0xC0, 0x01}).Text());
  EXPECT_EQ(u"\x0410", Compact("x", {0x04, 0x40, 0x10}).Text());
  EXPECT_EQ(u"A", Compact("", {0x00, 0x00, 0x41}).Text());
  EXPECT_EQ(u"\x1234", Compact("", {0x00, 0x80, 0x34, 0x12}).Text());
  // Corrected copy: (name byte + 0x10) with the high byte 0x04.
  EXPECT_EQ(u"\x0471\x0472", Compact("ab", {0x04, 0xC0, 0x80, 0x10}).Text());
  // Four commands share one flag byte; the fifth reads a new one.
  EXPECT_EQ(u"abcde", Compact("", {0x00, 0x00, 'a', 'b', 'c', 'd', 0x00, 'e'}).Text());
}

TEST(DecodeUnicodeName, RunPastTheNameReadsZerosNotWhatLiesBehindIt) {
  const CompactResult plain = Compact("ab", {0x00, 0xC0, 0x08});  // copy 10 of a 2-byte name
  EXPECT_EQ(u"ab", plain.Text());
  for (int i = 2; i <= 10; i++) EXPECT_EQ(0, plain.Units[i]) << i;
  const CompactResult corrected = Compact("ab", {0x01, 0xC0, 0x88, 0x20});  // corrected copy of 10
  for (int i = 2; i < 10; i++) EXPECT_EQ(0x0120, corrected.Units[i]) << i;
  EXPECT_EQ(0, corrected.Units[10]);
}

TEST(DecodeUnicodeName, CommandStreamCutShortReadsZeros) {
  // Command 2 needs two bytes but only one is left; command 3 needs its
  // correction byte. Neither may read the 0xEE bytes behind the stream.
  CompactResult unit = Compact("", {0x00, 0x80, 0x34});
  EXPECT_EQ(u"\x0034", unit.Text());
  CompactResult run = Compact("abc", {0x00, 0xC0, 0x81});
  EXPECT_EQ(0x61, run.Units[0]);
  EXPECT_EQ(0x62, run.Units[1]);
  EXPECT_EQ(0x63, run.Units[2]);
  for (WideChar u : run.Units) {
    if (u != 0x7777) {
      EXPECT_NE(0xEE, u & 0xFF);
    }
  }
}

TEST(DecodeUnicodeName, CapacityLimitsRunsAndEndsWithZero) {
  const std::string name(300, 'n');
  // Three runs of 129 copies: 387 units asked for, capacity 100.
  CompactResult result = Compact(name, {0x00, 0xFC, 0x7F, 0x7F, 0x7F}, 100);
  EXPECT_EQ(std::u16string(99, u'n'), result.Text());
  EXPECT_EQ(0, result.Units[99]);
  EXPECT_EQ(0x7777, result.Units[100]);  // nothing written past the capacity
}

TEST(DecodeUnicodeName, EmptyOrHighByteOnly) {
  EXPECT_EQ(u"", Compact("abc", {}).Text());
  EXPECT_EQ(u"", Compact("abc", {0x04}).Text());
}

}  // namespace
