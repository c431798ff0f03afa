// Guards how a Shortcut line is read, the same on both systems: the target
// and its parameters (quoted names, a whole existing name, the longest
// existing prefix at a blank or a "/"), the sub-folders that would leave
// the place and are refused, and the file name of the shortcut.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base_types.h"
#include "sfx/shortcuts.h"
#include "sfx/sfx_script.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace fs = std::filesystem;

namespace {

// The split depends on which files exist, so the tests run inside a folder with known ones. "a"
// and "a b" overlap on purpose, to show which of two existing prefixes is taken.
class ShortcutTargetTest : public SfxTest {
 protected:
  void SetUp() override {
    SfxTest::SetUp();
    for (const char* name : {"app.exe", "my app.exe", "a", "a b"}) ASSERT_TRUE(WriteWholeFile(Folder / name, "x"));
    // The targets in the cases are relative names, which are looked up from the current folder.
    fs::current_path(Folder.Path());
  }
  TempFolder Folder;
};

// SlashSplits tells whether a "/" may end the target as a blank does; the "/" then stays with the
// parameters.
struct TargetCase {
  const char* Text;
  bool SlashSplits;
  const char* Target;
  const char* Parameters;
};

TEST_F(ShortcutTargetTest, TargetAndParameters) {
  // A quoted name is taken without asking whether it exists, and its parameters keep the blank
  // after the closing quote. Without quotes the blanks at the split are dropped, and a text with
  // no existing prefix, such as "missing.exe -x", stays whole as the target.
  const TargetCase cases[] = {
      {"\"my app.exe\" -x \"y z\"", false, "my app.exe", " -x \"y z\""},
      {"\"missing file.exe\" -x", false, "missing file.exe", " -x"},
      {"\"unclosed name", false, "unclosed name", ""},
      {"my app.exe", false, "my app.exe", ""},
      {"my app.exe -x y", false, "my app.exe", "-x y"},
      {"my app.exe    -x", false, "my app.exe", "-x"},
      {"a b c", false, "a b", "c"},  // the longest existing prefix wins
      {"my app.exe x app.exe", false, "my app.exe", "x app.exe"},
      {"missing.exe -x", false, "missing.exe -x", ""},
      {"app.exe/s /q", true, "app.exe", "/s /q"},
      {"app.exe/s", false, "app.exe/s", ""},
      {"", false, "", ""},
  };
  for (const TargetCase& c : cases) {
    char target[SCRIPT_LINE_SIZE];
    char parameters[SCRIPT_LINE_SIZE];
    SplitShortcutTarget(c.Text, target, parameters, c.SlashSplits);
    EXPECT_STREQ(target, c.Target) << c.Text;
    EXPECT_STREQ(parameters, c.Parameters) << c.Text;
  }
}

TEST(ShortcutSubFolderTest, OnlyFoldersBelowThePlace) {
  for (const char* safe : {"", "Tools", "Tools\\Sub", "Tools/Sub", "a.b", "..a", "a..", "Tools\\"})
    EXPECT_TRUE(IsSafeShortcutSubFolder(safe)) << safe;
  // Both separators count on either system. A ".." is refused even where the path would end at the
  // place itself, as in "a\..". Windows drops blanks and dots at the end of a name, so ".. " and
  // "..." are refused as well, and a colon could name a drive or a stream.
  for (const char* unsafe : {"..", "..\\x", "../x", "a\\..\\..\\x", "a/../b", "a\\..", "\\x", "/x", "\\\\server\\share",
                             "C:\\x", "C:x", "a\\.. \\b", "...", "a:stream"})
    EXPECT_FALSE(IsSafeShortcutSubFolder(unsafe)) << unsafe;
}

struct NameCase {
  const char* Name;
  const char* Extension;
  const char* FileName;
  const char* DisplayName;
};

TEST(ShortcutNameTest, ExtensionIsAddedOnce) {
  // Folders and drive are cut off first, so "..\..\evil" leaves only "evil". An ending of "lnk" is
  // replaced when another extension is wanted, while ".txt" is part of the name and stays. ".lnk"
  // has nothing before its dot, so it is kept whole for display too.
  const NameCase cases[] = {
      {"App", "lnk", "App.lnk", "App"},
      {"App.LNK", "lnk", "App.LNK", "App"},
      {"App.lnk", "lnk", "App.lnk", "App"},
      {"Readme.txt", "lnk", "Readme.txt.lnk", "Readme.txt"},
      {"bin\\tool.exe", "lnk", "tool.exe.lnk", "tool.exe"},
      {"..\\..\\evil", "lnk", "evil.lnk", "evil"},
      {"C:evil", "lnk", "evil.lnk", "evil"},
      {"App", "desktop", "App.desktop", "App"},
      {"App.LNK", "desktop", "App.desktop", "App"},
      {"App.Desktop", "desktop", "App.Desktop", "App"},
      {"Readme.txt", "desktop", "Readme.txt.desktop", "Readme.txt"},
      {"bin/tool", "desktop", "tool.desktop", "tool"},
      {".lnk", "lnk", ".lnk", ".lnk"},
  };
  for (const NameCase& c : cases) {
    char fileName[NAME_SIZE];
    char displayName[NAME_SIZE];
    ASSERT_TRUE(MakeShortcutFileName(c.Name, c.Extension, fileName, displayName)) << c.Name;
    EXPECT_STREQ(fileName, c.FileName) << c.Name;
    EXPECT_STREQ(displayName, c.DisplayName) << c.Name;
  }
  char fileName[NAME_SIZE];
  char displayName[NAME_SIZE];
  // A name that ends in a separator has nothing left once its folders are cut off, so it fails
  // like an empty one.
  for (const char* empty : {"", "dir\\", "dir/"})
    EXPECT_FALSE(MakeShortcutFileName(empty, "lnk", fileName, displayName)) << empty;
  // With the four characters of ".lnk" this name fills NAME_SIZE exactly and leaves no room for
  // the terminating zero, so it is refused rather than cut.
  EXPECT_FALSE(MakeShortcutFileName(std::string(NAME_SIZE - 4, 'n').c_str(), "lnk", fileName, displayName));
}

}  // namespace
