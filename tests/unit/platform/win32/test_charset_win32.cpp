// Guards the Win32 character sets: the code-page record agrees with the
// system, walks step one byte on a single-byte code page, and on a
// double-byte one (simulated through the lead-byte table, as code page 932
// has it) a backslash or other ASCII byte after a lead byte belongs to that
// character and is never taken for a separator or a wildcard. The system's
// own conversions and comparisons are checked where the code pages are the
// usual Western ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/path_utils.h"
#include "platform/wildcard.h"

#include "platform/win32/win32_api.h"

namespace {

class Win32CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override { InitCodePageInfo(); }
  void TearDown() override { InitCodePageInfo(); }
};

// The lead bytes of code page 932 (Shift JIS), put into the table so that
// every walk behaves as on a Japanese system.
class DoubleByteTest : public Win32CharsetTest {
 protected:
  void SetUp() override {
    for (int byte = 0; byte < 256; byte++)
      g_CodePageInfo.IsLeadByte[byte] = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    g_CodePageInfo.IsMultibyte = true;
  }
};

TEST_F(Win32CharsetTest, RecordMatchesTheSystem) {
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(g_CodePageInfo.IsMultibyte, info.MaxCharSize > 1);
  for (int byte = 0; byte < 256; byte++)
    EXPECT_EQ(g_CodePageInfo.IsLeadByte[byte], IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0) << byte;
}

TEST_F(Win32CharsetTest, SingleByteCodePageStepsOneByte) {
  if (g_CodePageInfo.IsMultibyte) GTEST_SKIP() << "the system code page is multibyte";
  const char text[] = "\x81\\\xE9:";
  for (const char* p = text; *p != 0; p++) EXPECT_EQ(StepChar(p), p + 1);
  EXPECT_EQ(FindChar(text, '\\'), text + 1);
  EXPECT_STREQ(NamePartOf(text), "\xE9:");
}

TEST_F(DoubleByteTest, TrailBytesAreNotSeparators) {
  const char text[] = "\x95\\\\x\\y";  // a character whose trail byte is 0x5C, then \x\y
  EXPECT_EQ(NextChar(text), text + 2);
  EXPECT_EQ(FindCharMb(text, '\\'), text + 2);
  EXPECT_EQ(FindLastCharMb(text, '\\'), text + 4);
  EXPECT_STREQ(NamePartOf("dir\\\x95\\"), "\x95\\");
  EXPECT_STREQ(ExtensionOf("a.\x95."), ".\x95.");  // 0x95 0x2E is one character
  char folder[] = "d\\\x95\\";
  CutToFolder(folder);
  EXPECT_STREQ(folder, "d");
}

TEST_F(DoubleByteTest, LeadByteBeforeTheTerminatorIsOneCharacter) {
  const char text[] = "a\x95";
  EXPECT_EQ(NextChar(text + 1), text + 2);
  EXPECT_EQ(NextChar(text + 2), text + 2);
  EXPECT_EQ(LastCharOf(text), text + 1);
}

TEST_F(DoubleByteTest, RepairAndWildcardsSeeWholeCharacters) {
  char name[] = "\x81|a?\x81?";  // 0x81 0x7C and 0x81 0x3F are not both characters
  ReplaceInvalidChars(name, true);
  // 0x3F is no trail byte in 932, but the table says 0x81 leads: the walk
  // takes "\x81?" as one character, exactly as the system would step it.
  EXPECT_STREQ(name, "\x81|a_\x81?");
  EXPECT_TRUE(MatchWildcard("?a", "\x95\\a"));
  EXPECT_TRUE(MatchWildcard("*\\a", "\x95\\\\a"));
  EXPECT_FALSE(MatchWildcard("*\\a", "\x95\\a"));
}

TEST_F(Win32CharsetTest, WesternCodePages) {
  if (GetACP() != 1252 || GetOEMCP() != 437) GTEST_SKIP() << "code pages " << GetACP() << "/" << GetOEMCP();
  char ansi[8];
  OemToAnsi("\x81\x87", ansi);
  EXPECT_STREQ(ansi, "\xFC\xE7");  // u-umlaut, c-cedilla
  char oem[8];
  AnsiToOem("\xFC\xE7", oem);
  EXPECT_STREQ(oem, "\x81\x87");
  EXPECT_STREQ(OemToAnsiShared("\x82"), "\xE9");
  EXPECT_EQ(OemUpperChar(0x87), 0x80);
  EXPECT_EQ(AnsiUpperChar(0xE9), 0xC9);
  EXPECT_TRUE(SameCharNoCase("\xE9", "\xC9"));
  EXPECT_EQ(CompareNoCase("\xC4rger", "\xE4RGER"), 0);
  EXPECT_TRUE(MatchWildcard("\xC9t\xC9*", "\xE9T\xE9.doc"));

  WideChar wide[8];
  ASSERT_TRUE(AnsiToWide("caf\xE9", wide, 8));
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
  char back[8];
  ASSERT_TRUE(WideToAnsi(u"\u20ac1", back, sizeof(back)));
  EXPECT_STREQ(back, "\x80" "1");
}

TEST_F(Win32CharsetTest, ComparisonResultsAreShifted) {
  EXPECT_EQ(CompareNoCase("exe", "EXE"), 0);
  EXPECT_EQ(CompareNoCase("a", "b"), -1);
  EXPECT_EQ(CompareNoCase("b", "A"), 1);
  EXPECT_EQ(CompareNoCaseN("abcd", "ABCE", 3), 0);
  EXPECT_EQ(CompareNoCaseN("", "", 5), 0);
}

}  // namespace
