// Guards the character set layer on both systems: walks that never pass the
// terminator, the little-endian byte form of UTF-16 that password hashing
// depends on, conversions that fail cleanly (an empty text, never a partial
// one), case-insensitive comparison results, and the UTF-16 string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/charset.h"

namespace {

// InitCodePageInfo runs before each test body, so no test here depends on an earlier one having
// set up the code page data.
class CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override { InitCodePageInfo(); }
};

TEST_F(CharsetTest, StepsNeverPassTheTerminator) {
  const char empty[] = "";
  EXPECT_EQ(NextChar(empty), empty);
  EXPECT_EQ(StepChar(empty), empty);
  const char text[] = "ab";
  EXPECT_EQ(StepChar(text), text + 1);
  // text + 2 is the terminator of "ab". Stepping from it returns the same pointer, so a walking
  // loop has to test for the zero itself.
  EXPECT_EQ(StepChar(text + 2), text + 2);
  // Unlike strchr, which returns the terminator when asked for 0, these searches report it as not
  // found.
  EXPECT_EQ(FindChar(text, 0), nullptr);
  EXPECT_EQ(FindLastChar(text, 0), nullptr);
  EXPECT_EQ(FindCharMb(text, 0), nullptr);
}

TEST_F(CharsetTest, ByteSearches) {
  const char text[] = "a\\b\\c";
  EXPECT_EQ(FindChar(text, '\\'), text + 1);
  EXPECT_EQ(FindLastChar(text, '\\'), text + 3);
  EXPECT_EQ(FindCharMb(text, '\\'), text + 1);
  EXPECT_EQ(FindLastCharMb(text, '\\'), text + 3);
  EXPECT_EQ(FindChar(text, 'x'), nullptr);
  EXPECT_EQ(FindLastCharMb(text, 'x'), nullptr);
}

TEST_F(CharsetTest, LittleEndianBytesOfUtf16) {
  // The third unit is a high surrogate without its partner. It must come out as 3D D8 like any
  // other unit, so the copy goes unit by unit and does not check pairs.
  const WideChar text[] = {0x0041, 0x20AC, 0xD83D, 0};
  // Three units and the terminator take 8 bytes; the last two stay 0xEE unless the copy runs on.
  uint8_t bytes[10];
  std::memset(bytes, 0xEE, sizeof(bytes));
  // The limit of 16 units is more than the array holds, so only the terminator can end this copy
  // in time.
  EXPECT_EQ(WideToLeBytes(text, bytes, 16), bytes);
  const uint8_t expected[] = {0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof(expected)), 0);
  EXPECT_EQ(bytes[8], 0xEE);  // nothing after the terminator

  WideChar back[8];
  EXPECT_EQ(LeBytesToWide(bytes, back, 8), back);
  EXPECT_EQ(std::u16string(back), std::u16string(text));

  // The limit stops the copy without a terminator.
  std::memset(bytes, 0xEE, sizeof(bytes));
  // The limit counts 16-bit units, not bytes: 2 units fill bytes 0 to 3, and byte 4 keeps its
  // filler.
  WideToLeBytes(text, bytes, 2);
  EXPECT_EQ(bytes[3], 0x20);
  EXPECT_EQ(bytes[4], 0xEE);
  WideChar partial[4] = {9, 9, 9, 9};
  LeBytesToWide(expected, partial, 1);
  EXPECT_EQ(partial[0], 0x41);
  EXPECT_EQ(partial[1], 9);
}

TEST_F(CharsetTest, AsciiRoundTripsThroughUtf16) {
  WideChar wide[32];
  ASSERT_TRUE(AnsiToWide("Setup 1.0", wide, 32));
  EXPECT_EQ(std::u16string(wide), u"Setup 1.0");
  char narrow[32];
  ASSERT_TRUE(WideToAnsi(wide, narrow, sizeof(narrow)));
  EXPECT_STREQ(narrow, "Setup 1.0");
  // A capacity of 1 is enough for an empty text, because the terminator is all that is stored.
  ASSERT_TRUE(AnsiToWide("", wide, 1));
  EXPECT_EQ(wide[0], 0);
}

TEST_F(CharsetTest, TooSmallBuffersFailWithAnEmptyText) {
  // The filler is not zero, so the zero found in the first unit after the failure must have been
  // written by the call.
  WideChar wide[4] = {7, 7, 7, 7};
  EXPECT_FALSE(AnsiToWide("abcd", wide, 4));  // the terminator needs a fifth unit
  EXPECT_EQ(wide[0], 0);
  EXPECT_TRUE(AnsiToWide("abc", wide, 4));

  char narrow[4] = "xyz";
  EXPECT_FALSE(WideToAnsi(u"abcd", narrow, 4));
  EXPECT_EQ(narrow[0], 0);
  EXPECT_TRUE(WideToAnsi(u"abc", narrow, 4));

  EXPECT_FALSE(AnsiToWide("a", wide, 0));
  EXPECT_FALSE(WideToAnsi(u"a", narrow, 0));
}

TEST_F(CharsetTest, AsciiThroughTheOemCodePage) {
  char buffer[NAME_SIZE] = "Dir\\File_1.txt";
  // Source and destination are the same buffer here, so both conversions have to work in place.
  AnsiToOem(buffer, buffer);
  EXPECT_STREQ(buffer, "Dir\\File_1.txt");
  OemToAnsi(buffer, buffer);
  EXPECT_STREQ(buffer, "Dir\\File_1.txt");
  char other[NAME_SIZE];
  OemToAnsi("abc", other);
  EXPECT_STREQ(other, "abc");
  EXPECT_STREQ(OemToAnsiShared("readme.txt"), "readme.txt");
  // The shared buffer is one buffer: the next call replaces the text.
  const char* first = OemToAnsiShared("one");
  // The pointers themselves are compared: a caller that needs the first text later must copy it
  // before calling again.
  EXPECT_EQ(OemToAnsiShared("two"), first);
  EXPECT_STREQ(first, "two");
}

TEST_F(CharsetTest, OemToAnsiKeepsWithinTheDestination) {
  char small[4] = {'x', 'x', 'x', 'x'};
  // The size includes the terminator, so 4 leaves room for three letters. Here a long text is cut,
  // whereas AnsiToWide fails and empties its destination.
  OemToAnsi("abcdef", small, sizeof(small));
  EXPECT_STREQ(small, "abc");
  std::string longText(3 * NAME_SIZE, 'a');
  EXPECT_EQ(std::strlen(OemToAnsiShared(longText.c_str())), NAME_SIZE - 1);
}

TEST_F(CharsetTest, UpperCaseOfSingleCharacters) {
  EXPECT_EQ(OemUpperChar('a'), 'A');
  EXPECT_EQ(OemUpperChar('z'), 'Z');
  EXPECT_EQ(OemUpperChar('A'), 'A');
  EXPECT_EQ(OemUpperChar('1'), '1');
  EXPECT_EQ(AnsiUpperChar('q'), 'Q');
  EXPECT_EQ(AnsiUpperChar('\\'), '\\');
  EXPECT_TRUE(SameCharNoCase("a", "A"));
  EXPECT_FALSE(SameCharNoCase("a", "b"));
  // The empty text offers its terminator for comparison, which equals no letter.
  EXPECT_FALSE(SameCharNoCase("a", ""));
}

TEST_F(CharsetTest, CaseInsensitiveComparison) {
  EXPECT_EQ(CompareNoCase("exe", "EXE"), 0);
  // The results are exactly -1, 0 and 1, not just a sign, so callers may compare with these
  // values.
  EXPECT_EQ(CompareNoCase("a", "b"), -1);
  // By byte value 'B' (0x42) comes before 'a' (0x61) and the answer would be -1; with case folded,
  // b follows a.
  EXPECT_EQ(CompareNoCase("B", "a"), 1);  // case does not decide the order
  EXPECT_EQ(CompareNoCase("", ""), 0);
  EXPECT_EQ(CompareNoCase("ab", "a"), 1);
  EXPECT_EQ(CompareNoCase("a", "ab"), -1);
  EXPECT_EQ(CompareNoCase("Readme.TXT", "readme.txt"), 0);

  // Only the first six characters count, so the "setup" after the prefix does not matter.
  EXPECT_EQ(CompareNoCaseN("__KIV_setup", "__kiv_", 6), 0);
  EXPECT_EQ(CompareNoCaseN("abc", "ABD", 2), 0);
  EXPECT_EQ(CompareNoCaseN("abc", "ABD", 3), -1);
  EXPECT_EQ(CompareNoCaseN("ab", "abc", 3), -1);  // a text may end early
  EXPECT_EQ(CompareNoCaseN("x", "y", 0), 0);
}

TEST_F(CharsetTest, PrintableAscii) {
  EXPECT_TRUE(IsPrintableAscii(""));
  // The accepted range includes 0x7F; the first value refused above it is 0x80.
  EXPECT_TRUE(IsPrintableAscii("Plain name ~\x7f"));
  EXPECT_FALSE(IsPrintableAscii("tab\there"));
  // Where char is signed, 0x80 and 0xFF are negative, and a bare upper-bound test would let them
  // through.
  EXPECT_FALSE(IsPrintableAscii("high\x80"));
  EXPECT_FALSE(IsPrintableAscii("\xff"));
  EXPECT_TRUE(IsPrintableAsciiWide(u"Plain ~"));
  EXPECT_FALSE(IsPrintableAsciiWide(u"caf\u00e9"));
  EXPECT_FALSE(IsPrintableAsciiWide(u"\u0080"));
  EXPECT_FALSE(IsPrintableAsciiWide(u"a\nb"));
  EXPECT_STREQ(EmptyIfNull(nullptr), "");
  const char* text = "x";
  EXPECT_EQ(EmptyIfNull(text), text);
}

TEST_F(CharsetTest, Utf16StringOperations) {
  WideChar buffer[32];
  EXPECT_EQ(WideLength(u""), 0u);
  EXPECT_EQ(WideLength(u"abc"), 3u);
  EXPECT_EQ(WideCopy(buffer, u"dir"), buffer);
  // WideAppend returns the start of the buffer, not the end of the joined text, so the result can
  // be used as a string at once.
  EXPECT_EQ(std::u16string(WideAppend(buffer, u"\\f;2")), u"dir\\f;2");

  WideChar limited[6] = {u'x', u'x', u'x', u'x', u'x', 0};
  WideCopyN(limited, u"abc", 2);  // n units first: no terminator added
  EXPECT_EQ(std::u16string(limited), u"abxxx");
  // Of the 5 units allowed, only a, b and the zero are written. strncpy would fill the rest with
  // zeros; here unit 3 keeps its x.
  WideCopyN(limited, u"ab", 5);  // the copy stops after the terminator
  EXPECT_EQ(limited[2], 0);
  EXPECT_EQ(limited[3], u'x');

  const WideChar* text = u"a;b;c";
  EXPECT_EQ(WideFindChar(text, u';'), text + 1);
  EXPECT_EQ(WideFindLastChar(text, u';'), text + 3);
  EXPECT_EQ(WideFindChar(text, 0), nullptr);  // the terminator is never found
  EXPECT_EQ(WideFindLastChar(text, 0), nullptr);
  EXPECT_EQ(WideFindChar(text, u'x'), nullptr);
  const WideChar* masked = u"name?*";
  // The earliest match in the text wins, not the first character of the set: '?' at 4 is returned
  // although '*' is listed first.
  EXPECT_EQ(WideFindAnyOf(masked, u"*?"), masked + 4);
  EXPECT_EQ(WideFindAnyOf(u"plain", u"*?"), nullptr);

  // Leading zeros do not make the number octal, and reading stops at the first character that is
  // not a digit. A minus sign therefore ends it at once, with 0.
  EXPECT_EQ(WideToNumber(u"0042x"), 42u);
  EXPECT_EQ(WideToNumber(u"-1"), 0u);
  EXPECT_EQ(WideToNumber(u""), 0u);
  // This is the largest 32-bit unsigned value; a signed intermediate of that width could not hold
  // it.
  EXPECT_EQ(WideToNumber(u"4294967295"), 4294967295u);
}

}  // namespace
