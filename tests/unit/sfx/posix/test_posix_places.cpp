// Guards the POSIX meanings of the system's places: the Program Files
// folder, the temporary folder, the current folder in internal form, the
// temporary folder made private as soon as it is named, and the
// environment expansion of script values.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sfx/setup_program.h"
#include "sfx/sfx_system.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

using PosixPlacesTest = SfxTest;

TEST_F(PosixPlacesTest, ProgramFilesFolder) {
  char folder[NAME_SIZE];
  SetEnvironment("HOME", "/home/someone");
  ASSERT_TRUE(GetProgramFilesFolder(folder));
  // The effective user decides: root gets the system-wide folder, anyone else one below HOME. The
  // test therefore checks a different branch depending on who runs it.
  EXPECT_STREQ(folder, geteuid() == 0 ? "\\opt" : "\\home\\someone\\.local\\opt");
  if (geteuid() != 0) {
    // Only the per-user place depends on HOME, so only there does its absence make the call fail.
    SetEnvironment("HOME", nullptr);
    EXPECT_FALSE(GetProgramFilesFolder(folder));
  }
}

TEST_F(PosixPlacesTest, TemporaryFolder) {
  char folder[NAME_SIZE];
  SetEnvironment("TMPDIR", "/var/tmp/mine");
  GetTempFolder(folder);
  // The result ends in exactly one separator whether or not the variable has one, so a name can be
  // appended directly.
  EXPECT_STREQ(folder, "\\var\\tmp\\mine\\");
  SetEnvironment("TMPDIR", "/var/tmp/mine/");
  GetTempFolder(folder);
  EXPECT_STREQ(folder, "\\var\\tmp\\mine\\");
  // An empty or relative value falls back to \tmp\, since a relative one would change its meaning
  // with the current folder.
  for (const char* unusable : {"", "relative/tmp"}) {
    SetEnvironment("TMPDIR", unusable);
    GetTempFolder(folder);
    EXPECT_STREQ(folder, "\\tmp\\") << unusable;
  }
  SetEnvironment("TMPDIR", nullptr);
  GetTempFolder(folder);
  EXPECT_STREQ(folder, "\\tmp\\");
}

TEST_F(PosixPlacesTest, CurrentFolderInInternalForm) {
  TempFolder temp;
  ASSERT_EQ(mkdir((temp / "a").c_str(), 0755), 0);
  ASSERT_TRUE(SetCurrentFolder((InternalName(temp / "a")).c_str()));
  EXPECT_EQ(CurrentFolder(), InternalName(temp / "a"));
  ASSERT_TRUE(SetCurrentFolder((temp / "a").c_str()));  // "/" works as well
  EXPECT_FALSE(SetCurrentFolder(InternalName(temp / "missing").c_str()));
}

TEST_F(PosixPlacesTest, TheTemporaryFolderIsMadePrivateAtOnce) {
  TempFolder temp;
  SetEnvironment("TMPDIR", temp.Path().c_str());
  char folder[NAME_SIZE];
  // The call also creates the folder it names, which is why its mode and owner can be checked
  // straight away.
  MakeTempFolderName(folder);
  struct stat info;
  ASSERT_EQ(lstat((temp / "KivSFX0").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  // A link put there first is not taken, whatever it points to.
  ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (temp / "KivSFX1").c_str()), 0);
  // Number 0 is taken by the first call and 1 by the link, so 2 comes next. The link's target does
  // not exist, so a check that follows links would wrongly find KivSFX1 free.
  MakeTempFolderName(folder);
  EXPECT_EQ(std::string(folder), InternalName(temp / "KivSFX2"));
  UnclaimTempFolder(folder);
  EXPECT_FALSE(PathExists(temp / "KivSFX2"));
}

TEST_F(PosixPlacesTest, Expansion) {
  SetEnvironment("OSTREL_A", "alpha");
  SetEnvironment("OSTREL_EMPTY", "");
  SetEnvironment("OSTREL_UNSET", nullptr);
  struct Case {
    const char* Value;
    const char* Expected;
  };
  // A variable set to nothing expands to nothing, while an unset one stays as written. The "%"
  // that closes an unset name does not open the next: otherwise %OSTREL_UNSET%OSTREL_A% would end
  // in "alpha".
  const Case cases[] = {
      {"%OSTREL_A%", "alpha"},
      {"x%OSTREL_A%y%OSTREL_A%z", "xalphayalphaz"},
      {"[%OSTREL_EMPTY%]", "[]"},
      {"%OSTREL_UNSET%", "%OSTREL_UNSET%"},
      {"%OSTREL_UNSET%OSTREL_A%", "%OSTREL_UNSET%OSTREL_A%"},
      {"50% off", "50% off"},
      {"%%", "%%"},
      {"%", "%"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    ExpandScriptValue(c.Value, out, sizeof out);
    EXPECT_STREQ(out, c.Expected) << c.Value;
  }
  // Four bytes hold three characters and the terminator, so "alpha" is cut to "alp" instead of
  // running past the buffer.
  char small[4];
  ExpandScriptValue("%OSTREL_A%", small, sizeof small);
  EXPECT_STREQ(small, "alp");
}

}  // namespace
