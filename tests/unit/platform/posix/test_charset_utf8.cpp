// Guards the POSIX character sets: UTF-8 as the ANSI code page (stepping
// that never splits a sequence and never swallows an ASCII byte, so names
// are cut only at real separators, dots and colons), exact UTF-8 <-> UTF-16
// conversion, CP437 as the OEM code page, and case folding across scripts
// in comparisons and wildcard matching.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/path_utils.h"
#include "platform/wildcard.h"

namespace {

class Utf8Test : public ::testing::Test {
 protected:
  void SetUp() override { InitCodePageInfo(); }
};

// The byte lengths of the characters NextChar finds, in order.
std::string Steps(const char* text) {
  std::string lengths;
  for (const char* p = text; *p != 0;) {
    const char* next = NextChar(p);
    lengths += static_cast<char>('0' + (next - p));
    p = next;
  }
  return lengths;
}

TEST_F(Utf8Test, CodePageIsMultibyteUtf8) {
  EXPECT_TRUE(g_CodePageInfo.IsMultibyte);
  for (int byte = 0; byte < 256; byte++)
    EXPECT_EQ(g_CodePageInfo.IsLeadByte[byte], byte >= 0xC2 && byte <= 0xF4) << byte;
}

TEST_F(Utf8Test, NextCharStepsWholeWellFormedSequences) {
  struct Case {
    const char* text;
    const char* steps;
  } cases[] = {
      {"a\xC3\xA9z", "121"},                   // e-acute
      {"\xE2\x82\xAC.", "31"},                 // euro sign
      {"\xF0\x9F\x98\x80\\", "41"},            // U+1F600
      {"\xF4\x8F\xBF\xBF", "4"},               // U+10FFFF
      {"\xEF\xBF\xBF", "3"},                   // U+FFFF
      {"\xDF\xBF\xE0\xA0\x80", "23"},          // U+07FF, U+0800
      {"\x80\xBF", "11"},                      // stray continuation bytes
      {"\xC0\x80", "11"},                      // overlong
      {"\xE0\x80\x80", "111"},                 // overlong
      {"\xED\xA0\x80", "111"},                 // an encoded surrogate
      {"\xF4\x90\x80\x80", "1111"},            // above U+10FFFF
      {"\xF5\x80\x80\x80", "1111"},            // no such lead byte
      {"\xE2\x82", "11"},                      // truncated by the terminator
      {"\xC3", "1"},                           // lead byte before the terminator
      {"\xE2\x82\\x", "1111"},                 // truncated by a separator
      {"\xF0\x9F\x98:", "1111"},               // truncated by a colon
  };
  for (const Case& c : cases) EXPECT_EQ(Steps(c.text), c.steps) << c.text;
}

// No step, from any lead or continuation byte, ever jumps over an ASCII byte
// or the terminator: a separator, dot or colon is always seen where it is.
TEST_F(Utf8Test, NextCharNeverSwallowsAsciiBytes) {
  for (int first = 0x80; first <= 0xFF; first++) {
    for (int ascii = 0; ascii < 0x80; ascii++) {
      const char two[3] = {static_cast<char>(first), static_cast<char>(ascii), 0};
      EXPECT_EQ(NextChar(two), two + 1) << first << " " << ascii;
    }
    const char stoppers[] = {'\\', '/', '.', ':', 0};
    for (int second = 0x80; second <= 0xBF; second++)
      for (char stopper : stoppers) {
        const char three[4] = {static_cast<char>(first), static_cast<char>(second), stopper, 0};
        const char* p = NextChar(three);
        if (p == three + 1) p = NextChar(p);
        EXPECT_LE(p - three, 2) << first << " " << second << " " << int(stopper);
      }
  }
}

TEST_F(Utf8Test, PathWalksSeeCharactersNotBytes) {
  EXPECT_STREQ(NamePartOf("d\xC3\xAFr\\f\xC3\xA9.txt"), "f\xC3\xA9.txt");
  EXPECT_STREQ(NamePartOf("\xE2\x82\\x"), "x");  // a broken sequence hides no separator
  const char text[] = "a\xC3\xA9";
  EXPECT_EQ(LastCharOf(text), text + 1);
  const char broken[] = "a\xC3";
  EXPECT_EQ(LastCharOf(broken), broken + 1);
  EXPECT_STREQ(ExtensionOf("d.ir\\\xE6\x97\xA5\xE6\x9C\xAC.tx"), ".tx");
  EXPECT_TRUE(IsValidName("\xE6\x97\xA5\xE6\x9C\xAC.txt"));
  EXPECT_TRUE(HasExtension("f.\xC3\x89XE", "\xC3\xA9xe"));

  char name[NAME_SIZE] = "\xC3\xA9?:\xC3\xA9";
  ReplaceInvalidChars(name, false);
  EXPECT_STREQ(name, "\xC3\xA9__\xC3\xA9");  // a colon after the second byte goes
}

// The copy of a safe path is cut before a character that would not fit.
TEST_F(Utf8Test, SafeRelativePathCutKeepsSequencesWhole) {
  std::string path(NAME_SIZE - 2, 'a');
  path += "\xC3\xA9";
  char destination[NAME_SIZE];
  SafeRelativePath(path.c_str(), destination);
  EXPECT_EQ(std::strlen(destination), NAME_SIZE - 2);
}

TEST_F(Utf8Test, Utf16ConversionIsExact) {
  const char* texts[] = {
      "plain",
      "caf\xC3\xA9",
      "\xE2\x82\xAC 5",
      "\xF0\x9F\x98\x80 smile",
      "\xF4\x8F\xBF\xBF",
      "\xEF\xBF\xBF\xEE\x80\x80",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
      "\xDF\xBF\xE0\xA0\x80",
  };
  for (const char* text : texts) {
    WideChar wide[64];
    ASSERT_TRUE(AnsiToWide(text, wide, 64)) << text;
    char back[64];
    ASSERT_TRUE(WideToAnsi(wide, back, sizeof(back))) << text;
    EXPECT_STREQ(back, text);
  }
  WideChar wide[8];
  ASSERT_TRUE(AnsiToWide("\xF0\x9F\x98\x80", wide, 8));
  EXPECT_EQ(wide[0], 0xD83D);
  EXPECT_EQ(wide[1], 0xDE00);
  EXPECT_EQ(wide[2], 0);
  ASSERT_TRUE(AnsiToWide("\xC3\xA9", wide, 8));
  EXPECT_EQ(wide[0], 0x00E9);
}

TEST_F(Utf8Test, InvalidTextIsNotConverted) {
  const char* invalid[] = {"\x80", "a\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
  for (const char* text : invalid) {
    WideChar wide[8] = {7};
    EXPECT_FALSE(AnsiToWide(text, wide, 8)) << text;
    EXPECT_EQ(wide[0], 0);
  }
  const WideChar* lone[] = {u"\xD83D", u"a\xDE00", u"\xD83Dx"};
  for (const WideChar* text : lone) {
    char narrow[16] = "x";
    EXPECT_FALSE(WideToAnsi(text, narrow, sizeof(narrow)));
    EXPECT_EQ(narrow[0], 0);
  }
}

TEST_F(Utf8Test, BufferSizesCountBytesAndUnits) {
  char narrow[5];
  EXPECT_TRUE(WideToAnsi(u"\U0001F600", narrow, 5));  // four bytes and the terminator
  EXPECT_FALSE(WideToAnsi(u"\U0001F600", narrow, 4));
  EXPECT_FALSE(WideToAnsi(u"a\u00e9", narrow, 3));
  WideChar wide[3];
  EXPECT_TRUE(AnsiToWide("\xF0\x9F\x98\x80", wide, 3));  // a pair and the terminator
  EXPECT_FALSE(AnsiToWide("\xF0\x9F\x98\x80", wide, 2));
}

TEST_F(Utf8Test, Cp437RoundTripsEveryByte) {
  for (int byte = 1; byte < 256; byte++) {
    const char oem[2] = {static_cast<char>(byte), 0};
    char ansi[8];
    OemToAnsi(oem, ansi, sizeof(ansi));
    WideChar wide[4];
    EXPECT_TRUE(AnsiToWide(ansi, wide, 4)) << byte;  // always valid UTF-8
    char back[8];
    AnsiToOem(ansi, back);
    EXPECT_EQ(static_cast<uint8_t>(back[0]), byte);
    EXPECT_EQ(back[1], 0);
  }
}

TEST_F(Utf8Test, Cp437KnownCharacters) {
  struct Case {
    uint8_t oem;
    const char* utf8;
  } cases[] = {
      {0x80, "\xC3\x87"},      // C-cedilla
      {0x81, "\xC3\xBC"},      // u-umlaut
      {0x9E, "\xE2\x82\xA7"},  // peseta
      {0xB0, "\xE2\x96\x91"},  // light shade
      {0xE1, "\xC3\x9F"},      // sharp s
      {0xE3, "\xCF\x80"},      // pi
      {0xFF, "\xC2\xA0"},      // no-break space
      {0x09, "\x09"},          // control bytes stay as they are
  };
  for (const Case& c : cases) {
    const char oem[2] = {static_cast<char>(c.oem), 0};
    char ansi[8];
    OemToAnsi(oem, ansi, sizeof(ansi));
    EXPECT_STREQ(ansi, c.utf8) << int(c.oem);
  }
}

TEST_F(Utf8Test, OemToAnsiGrowsInPlaceWithinTheBuffer) {
  char buffer[NAME_SIZE] = "\xB0\xB1\xB2-\x81";
  OemToAnsi(buffer, buffer);
  EXPECT_STREQ(buffer, "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93-\xC3\xBC");

  // A text that does not fit is cut before the first character that would
  // not, never inside one.
  char small[6] = "\xB0\xB1x";
  OemToAnsi(small, small, sizeof(small));
  EXPECT_STREQ(small, "\xE2\x96\x91");

  char name[NAME_SIZE];
  std::memset(name, 0xB0, NAME_SIZE - 1);
  name[NAME_SIZE - 1] = 0;
  OemToAnsi(name, name);
  EXPECT_EQ(std::strlen(name), 1023u);  // 341 three-byte characters
  EXPECT_EQ(static_cast<uint8_t>(name[1020]), 0xE2);
  EXPECT_STREQ(OemToAnsiShared("\x87" "a"), "\xC3\xA7" "a");
}

TEST_F(Utf8Test, CharactersOutsideCp437BecomeUnderscores) {
  char buffer[NAME_SIZE] = "\xE2\x82\xAC\\\xE6\x97\xA5\xE6\x9C\xAC.txt\x80";
  AnsiToOem(buffer, buffer);
  EXPECT_STREQ(buffer, "_\\__.txt_");
  EXPECT_TRUE(IsValidName(buffer));
}

TEST_F(Utf8Test, UpperCaseOfSingleCharacters) {
  EXPECT_EQ(OemUpperChar(0x87), 0x80);  // c-cedilla
  EXPECT_EQ(OemUpperChar(0x82), 0x90);  // e-acute
  EXPECT_EQ(OemUpperChar(0xA4), 0xA5);  // n-tilde
  EXPECT_EQ(OemUpperChar(0xE5), 0xE4);  // sigma
  EXPECT_EQ(OemUpperChar(0x83), 0x83);  // a-circumflex: no upper case in CP437
  EXPECT_EQ(OemUpperChar(0x80), 0x80);
  EXPECT_EQ(AnsiUpperChar(0xC3), 0xC3);  // part of a sequence is no character
  EXPECT_EQ(AnsiUpperChar('m'), 'M');
  EXPECT_FALSE(IsDriveLetterPath("\x87:"));
}

TEST_F(Utf8Test, CaseFoldingAcrossScripts) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", 0},                      // Latin-1
      {"\xC5\x81\xC3\x93" "DZ", "\xC5\x82\xC3\xB3" "dz", 0},                             // Latin Extended-A
      {"\xC7\x84", "\xC7\x86", 0},                                                      // DZ caron digraph
      {"\xC7\x85", "\xC7\x86", 0},                                                      // its title case
      {"\xE1\xBA\x9E", "\xC3\x9F", 0},                                                  // capital sharp s
      {"\xE2\x84\xAA", "k", 0},                                                         // Kelvin sign
      {"\xCE\x91\xCE\x92\xCE\x93\xCE\x94", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4", 0},      // Greek
      {"\xCE\xA3", "\xCF\x82", 0},                                                      // final sigma
      {"\xCE\x86", "\xCE\xAC", 0},                                                      // Greek with tonos
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 0},
      {"\xD0\x81", "\xD1\x91", 0},                                                      // Cyrillic Yo
      {"\xD2\x90", "\xD2\x91", 0},                                                      // Ghe with upturn
      {"\xD4\xB1", "\xD5\xA1", 0},                                                      // Armenian
      {"\xEF\xBC\xA1", "\xEF\xBD\x81", 0},                                              // fullwidth A
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 0},                                      // Deseret
      {"a", "\xC3\xA1", -1},                                                            // accents count
      {"I", "\xC4\xB1", -1},                                                            // dotless i is its own letter
      {"stra\xC3\x9F" "e", "STRASSE", 1},                                               // simple folding only
      {"\xCE\xB1", "\xD0\xB0", -1},                                                     // alpha before Cyrillic a
      {"Z", "\xC3\xA9", -1},
      {"\x80", "\xF4\x8F\xBF\xBF", 1},                                                  // a stray byte sorts last
      {"\x80", "\x80", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.result) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareNoCase(c.b, c.a), -c.result) << c.b << " vs " << c.a;
  }
  // n counts bytes, each text ending early at its terminator.
  EXPECT_EQ(CompareNoCaseN("\xC3\x84" "BC", "\xC3\xA4" "bd", 3), 0);
  EXPECT_EQ(CompareNoCaseN("\xC3\x84" "BC", "\xC3\xA4" "bd", 4), -1);
  EXPECT_TRUE(SameCharNoCase("\xD0\x96", "\xD0\xB6"));
  EXPECT_FALSE(SameCharNoCase("\xD0\x96", "\xD0\xB7"));
}

TEST_F(Utf8Test, WildcardsMatchWholeCharactersWithoutCase) {
  EXPECT_TRUE(MatchWildcard("?.txt", "\xC3\xA9.txt"));
  EXPECT_TRUE(MatchWildcard("??", "\xF0\x9F\x98\x80\xE2\x82\xAC"));
  EXPECT_FALSE(MatchWildcard("???", "\xF0\x9F\x98\x80\xE2\x82\xAC"));
  EXPECT_TRUE(MatchWildcard("\xC3\x89T\xC3\x89*", "\xC3\xA9t\xC3\xA9.doc"));
  EXPECT_TRUE(MatchWildcard("*.\xCE\xA3", "a.\xCF\x83"));
  EXPECT_TRUE(MatchWildcard("*\xD0\xAF", "\xD0\xB0\xD1\x8F"));
  EXPECT_TRUE(MatchMask("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\\*", "\xD0\xBF\xD0\x90\xD0\x9F\xD0\xBA\xD0\xB0\\f"));
  EXPECT_FALSE(MatchMask("*", "\xD0\xB4\\__KIV_x"));
}

}  // namespace
