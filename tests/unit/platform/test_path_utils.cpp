// Guards the path and name utilities: where the name part, the extension and
// the folder of a path are, the repair and validity tests of names, roots,
// volume numbers and version suffixes, and above all that SafeRelativePath
// (8-bit and UTF-16) never lets an archived name out of the destination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/path_utils.h"

namespace {

class PathUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitCodePageInfo(); }
};

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(const std::u16string& wide) {
  std::string out;
  for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '#';
  return out;
}

// Why a safe relative path is not safe, or empty when it is: it must not
// start with a separator (absolute, or a share with two), must not carry a
// drive, and no component may be "..".
std::string UnsafeReason(const std::string& result) {
  if (!result.empty() && (result[0] == '\\' || result[0] == '/')) return "leading separator";
  if (result.size() >= 2 && result[1] == ':') return "drive";
  size_t start = 0;
  for (size_t i = 0; i <= result.size(); i++) {
    if (i == result.size() || result[i] == '\\' || result[i] == '/') {
      if (result.compare(start, i - start, "..") == 0 && i - start == 2) return "parent component";
      start = i + 1;
    }
  }
  return "";
}

std::string Safe8(const std::string& path) {
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back(0);
  char destination[NAME_SIZE];
  const char* tail = SafeRelativePath(buffer.data(), destination);
  EXPECT_STREQ(tail, destination) << "for " << path;
  return destination;
}

std::string SafeWide(const std::string& path) {
  const std::u16string wide = Wide(path);
  WideChar destination[NAME_SIZE];
  const WideChar* tail = SafeRelativePathWide(wide.c_str(), destination);
  EXPECT_EQ(std::u16string(tail), std::u16string(destination)) << "for " << path;
  return Narrow(destination);
}

TEST_F(PathUtilsTest, NamePartAndLastChar) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"a/b\\c", "c"}, {"C:x", "x"}, {"", ""}, {"dir\\", ""}, {"plain", "plain"}, {"C:\\x", "x"}, {"\\x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(NamePartOf(c.path), c.name) << c.path;
    const std::u16string wide = Wide(c.path);
    EXPECT_EQ(std::u16string(NamePartOfWide(wide.c_str())), Wide(c.name)) << c.path;
  }
  const char text[] = "abc";
  EXPECT_EQ(LastCharOf(text), text + 2);
  const char empty[] = "";
  EXPECT_EQ(LastCharOf(empty), empty);
}

TEST_F(PathUtilsTest, ExtensionIsLookedForInTheNamePartOnly) {
  EXPECT_STREQ(ExtensionOf("dir\\a.tar.gz"), ".gz");
  EXPECT_EQ(ExtensionOf("dir.x\\file"), nullptr);
  EXPECT_TRUE(HasExtension("setup.EXE", "exe"));
  EXPECT_TRUE(HasExtension("volume.kiv", "KIV"));
  EXPECT_FALSE(HasExtension("dir.exe\\setup", "exe"));
  EXPECT_FALSE(HasExtension("setup.exe", "ex"));
  EXPECT_TRUE(HasExtension("name.", ""));
}

TEST_F(PathUtilsTest, WildcardsAreLookedForInTheUtf16NameFirst) {
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_TRUE(HasWildcards("a?", u""));
  EXPECT_FALSE(HasWildcards("a*", u"ab"));  // a non-empty UTF-16 name decides
  EXPECT_TRUE(HasWildcards("ab", u"a?"));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
  EXPECT_FALSE(HasWildcards("plain", nullptr));
}

TEST_F(PathUtilsTest, FolderParts) {
  struct Case {
    const char* path;
    const char* folderPart;
    const char* cut;
  } cases[] = {
      {"C:\\dir\\name", "C:\\dir\\", "C:\\dir"},
      {"C:\\name", "C:\\", "C:\\"},  // the root keeps its backslash
      {"dir\\name", "dir\\", "dir"},
      {"\\name", "\\", "\\"},
      {"C:name", "C:", "C:"},
      {"name", "", ""},
      {"a/b/c", "a/b/", "a/b"},
  };
  for (const Case& c : cases) {
    char buffer[NAME_SIZE];
    CopyFolderPart(c.path, buffer);
    EXPECT_STREQ(buffer, c.folderPart) << c.path;
    std::strcpy(buffer, c.path);
    CutToFolder(buffer);
    EXPECT_STREQ(buffer, c.cut) << c.path;
  }
}

// The examples an extraction relies on, in both forms.
TEST_F(PathUtilsTest, SafeRelativePathStripsUnsafePrefixes) {
  struct Case {
    const char* path;
    const char* safe;
  } cases[] = {
      {"C:\\dir\\f", "dir\\f"},
      {"\\\\server\\share\\dir\\f", "dir\\f"},
      {"..\\..\\f", "f"},
      {"a\\..\\b", "b"},
      {"a\\b\\..\\..\\c", "c"},
      {"/x", "x"},
      {"...", "..."},
      {"..", ""},
      {"..\\..\\windows\\x.dll", "windows\\x.dll"},
      {"C:\\boot.ini", "boot.ini"},
      {"\\\\host\\share\\f.txt", "f.txt"},
      {"..x", "..x"},  // two dots followed by a letter are a name
      {"..\\.hidden", ".hidden"},
      {".\\a", "a"},
      {"a\\b", "a\\b"},
      {"dir/sub/f", "dir/sub/f"},
      {"", ""},
      // A parent reference at the very end leaves nothing to keep.
      {"a\\b\\..", ""},
      {"a/..", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Safe8(c.path), c.safe) << c.path;
    EXPECT_EQ(SafeWide(c.path), c.safe) << c.path;
  }
}

TEST_F(PathUtilsTest, SafeRelativePathInOneBuffer) {
  char buffer[NAME_SIZE] = "C:\\..\\dir\\f";
  const char* tail = SafeRelativePath(buffer, buffer);
  EXPECT_STREQ(buffer, "dir\\f");
  EXPECT_EQ(tail, buffer + 6);  // the pointer still tells where the tail was

  WideChar wide[NAME_SIZE] = u"\\\\s\\h\\dir\\f";
  SafeRelativePathWide(wide, wide);
  EXPECT_EQ(std::u16string(wide), u"dir\\f");

  char only[] = "C:\\x";
  EXPECT_STREQ(SafeRelativePath(only, nullptr), "x");
}

// Hostile entry names: whatever their shape, the result stays below the
// destination folder on either system, in the 8-bit and the UTF-16 form.
TEST_F(PathUtilsTest, HostileNamesNeverLeaveTheDestination) {
  const char* hostile[] = {
      "..\\..\\x",        "../../x",          "a/../../x",           "..",
      "C:\\boot.ini",     "\\\\host\\share\\f.txt", "/etc/passwd",  "//x",
      "\\/x",             "/\\x",             "..\\/..//x",          "a\\..",
      "a/b/..",           "a\\b\\..\\..",     "a\\b\\..\\..\\..\\..", "...",
      "...\\x",           "..\\...\\..\\x",   "a/.../../x",          "....//x",
      "..\\C:\\x",        "C:..\\x",          "C:..",                "C:\\..\\..\\x",
      "C:C:\\x",          "C:\\C:\\x",        "\\C:\\x",             "x\\..\\C:\\y",
      "../C:/x",          "C:/../x",          "\\\\host\\share\\..\\x", "\\\\host\\share\\..",
      "\\\\?\\C:\\x",     "\\\\.\\C:\\x",     "\\\\host",            "\\\\host\\share",
      "//host/share/x",   "\\\\\\\\x",        "..\\\\host\\share\\x", "a\\..\\",
      ".\\..\\x",         "./../x",           "..\\\\x",             "../",
      "..\\",             "/",                "\\",                  "C:",
      "C:/",              ":",                "..:",                 "a\\..\\..\\..",
      "x\\..\\..",        "..\\..",           "../..",               "./..",
      ". .\\..\\x",       "..\\ ..\\x",       "C:\\dir\\..",         "dir\\..\\..\\..\\etc\\passwd",
  };
  for (const char* path : hostile) {
    const std::string narrow = Safe8(path);
    EXPECT_EQ(UnsafeReason(narrow), "") << path << " -> " << narrow;
    const std::string wide = SafeWide(path);
    EXPECT_EQ(UnsafeReason(wide), "") << path << " -> " << wide;
    EXPECT_EQ(narrow, wide) << path;
  }
}

// Every name up to seven characters over the characters that make paths
// unsafe: no combination the table above missed gets through.
TEST_F(PathUtilsTest, NoShortNameLeavesTheDestination) {
  const char alphabet[] = {'.', '\\', '/', ':', 'C', 'a'};
  const size_t letters = sizeof(alphabet);
  char name[8];
  WideChar wide[8];
  char destination[NAME_SIZE];
  WideChar wideDestination[NAME_SIZE];
  int failures = 0;
  for (size_t length = 0; length <= 7; length++) {
    size_t total = 1;
    for (size_t i = 0; i < length; i++) total *= letters;
    for (size_t index = 0; index < total && failures < 10; index++) {
      size_t rest = index;
      for (size_t i = 0; i < length; i++) {
        name[i] = alphabet[rest % letters];
        wide[i] = static_cast<WideChar>(name[i]);
        rest /= letters;
      }
      name[length] = 0;
      wide[length] = 0;
      SafeRelativePath(name, destination);
      SafeRelativePathWide(wide, wideDestination);
      const std::string reason = UnsafeReason(destination);
      const std::string wideReason = UnsafeReason(Narrow(wideDestination));
      if (!reason.empty() || !wideReason.empty() || Narrow(wideDestination) != destination) {
        ADD_FAILURE() << name << " -> " << destination << " (" << reason << "), wide -> "
                      << Narrow(wideDestination) << " (" << wideReason << ")";
        failures++;
      }
    }
  }
}

// Cutting the copy to a name buffer must not make a parent reference out of
// a longer component ("..z" cut to ".."), nor split a surrogate pair.
TEST_F(PathUtilsTest, SafeRelativePathCutStaysSafe) {
  std::string path(NAME_SIZE - 4, 'a');
  path += "\\..z";  // one unit too long: the cut falls after the dots
  ASSERT_EQ(path.size(), NAME_SIZE);
  char destination[NAME_SIZE];
  SafeRelativePath(path.c_str(), destination);
  EXPECT_EQ(UnsafeReason(destination), "");
  EXPECT_EQ(std::string(destination), std::string(NAME_SIZE - 4, 'a'));

  const std::u16string wide = Wide(path);
  WideChar wideDestination[NAME_SIZE];
  SafeRelativePathWide(wide.c_str(), wideDestination);
  EXPECT_EQ(UnsafeReason(Narrow(wideDestination)), "");
  EXPECT_EQ(WideLength(wideDestination), NAME_SIZE - 4);

  std::u16string pair(NAME_SIZE - 2, u'a');
  pair += u"\U0001F600";  // the pair would straddle the cut
  SafeRelativePathWide(pair.c_str(), wideDestination);
  EXPECT_EQ(WideLength(wideDestination), NAME_SIZE - 2);
}

TEST_F(PathUtilsTest, NameValidity) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"ab:c", false}, {"a:b", true},   {"C:", true},     {"C:\\a", true},   {"", false},
      {"a\tb", false}, {"a?", false},   {"a*", false},    {"a<b", false},    {"a>b", false},
      {"a|b", false},  {"a\"b", false}, {"plain", true},  {"dir\\f.txt", true}, {"\x1f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidName(c.name), c.valid) << c.name;
}

TEST_F(PathUtilsTest, InvalidCharactersAreRepaired) {
  struct Case {
    const char* name;
    bool strict;
    const char* repaired;
  } cases[] = {
      {"a?b*c<d", false, "a_b_c<d"},
      {"a?b*c<d", true, "a_b_c_d"},
      {"C:\\a:b", false, "C:\\a_b"},  // the drive colon stays, a later one goes
      {"a|b\"c>d\te", true, "a_b_c_d_e"},
      {"a|b\"c>d\te", false, "a|b\"c>d\te"},
      {"ab:", false, "ab_"},
  };
  for (const Case& c : cases) {
    char buffer[NAME_SIZE];
    std::strcpy(buffer, c.name);
    ReplaceInvalidChars(buffer, c.strict);
    EXPECT_STREQ(buffer, c.repaired) << c.name << (c.strict ? " strict" : "");
  }
}

TEST_F(PathUtilsTest, ToBackslashes) {
  char source[] = "a/b/c";
  char destination[16];
  EXPECT_EQ(ToBackslashes(source, destination, sizeof(destination)), destination);
  EXPECT_STREQ(destination, "a\\b\\c");
  EXPECT_STREQ(source, "a/b/c");

  EXPECT_EQ(ToBackslashes(source, nullptr, 0), source);
  EXPECT_STREQ(source, "a\\b\\c");

  char four[] = "a/bc";
  char small[4] = "xyz";
  EXPECT_EQ(ToBackslashes(four, small, sizeof(small)), small);
  EXPECT_STREQ(small, "");
}

TEST_F(PathUtilsTest, DriveLettersAndRoots) {
  EXPECT_TRUE(IsDriveLetterPath("c:\\x"));
  EXPECT_TRUE(IsDriveLetterPath("Z:"));
  EXPECT_FALSE(IsDriveLetterPath("1:\\"));
  EXPECT_FALSE(IsDriveLetterPath("C"));
  EXPECT_FALSE(IsDriveLetterPath(""));

  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"d:\\x\\y", "d:\\"},  // the letter keeps its case
      {"x\\y", ""},
      {"\\\\server", ""},
      {"\\\\server\\share\\dir\\f", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\x", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char root[NAME_SIZE] = "garbage";
    GetPathRoot(c.path, root);
    EXPECT_STREQ(root, c.root) << c.path;
  }
}

TEST_F(PathUtilsTest, VolumeNumberPosition) {
  struct Case {
    const char* name;
    ptrdiff_t offset;
  } cases[] = {
      {"arc.part01.kiv", 9},    // the 1
      {"arc.part2of9.kiv", 8},  // the 2: the earlier run follows the first dot
      {"arc9part5.kiv", 8},     // the 5: the earlier run has no dot before it
      {"dir.x\\arc.part03.kiv", 15},
      {"vol10.kiv", 4},
      {"arc.k01", 6},
      {"arc.kiv", 0},  // no digit at all: the walk ends at the start
  };
  for (const Case& c : cases) {
    char buffer[NAME_SIZE];
    std::strcpy(buffer, c.name);
    EXPECT_EQ(FindVolumeNumber(buffer) - buffer, c.offset) << c.name;
  }
  char empty[1] = "";
  EXPECT_EQ(FindVolumeNumber(empty), empty);
}

TEST_F(PathUtilsTest, VersionNumbers) {
  char name[NAME_SIZE] = "file.txt;3";
  EXPECT_EQ(TakeVersionNumber(name, nullptr, true), 3u);
  EXPECT_STREQ(name, "file.txt");

  char plain[NAME_SIZE] = "file.txt";
  EXPECT_EQ(TakeVersionNumber(plain, nullptr, true), 0u);
  EXPECT_STREQ(plain, "file.txt");

  char keep[NAME_SIZE] = "a;12x";
  EXPECT_EQ(TakeVersionNumber(keep, nullptr, false), 12u);
  EXPECT_STREQ(keep, "a;12x");

  // The UTF-16 name gives the number only when the 8-bit one gave none, and
  // is cut either way.
  char narrow[NAME_SIZE] = "f;";
  WideChar wide[NAME_SIZE] = u"f;25";
  EXPECT_EQ(TakeVersionNumber(narrow, wide, true), 25u);
  EXPECT_STREQ(narrow, "f");
  EXPECT_EQ(std::u16string(wide), u"f");

  char first[NAME_SIZE] = "f;7";
  WideChar second[NAME_SIZE] = u"f;25";
  EXPECT_EQ(TakeVersionNumber(first, second, false), 7u);
  EXPECT_EQ(std::u16string(second), u"f;25");
}

}  // namespace
