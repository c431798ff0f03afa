// Guards the remembered destinations on POSIX: the store's place (XDG
// config folder, else ~/.config), a SavePath round trip from Install to the
// next run's Path, one line per value name with the other lines kept,
// names holding "=" and "\", no write without SavePath, the file replaced
// whole with nothing left beside it, and a store that cannot be read never
// overwritten.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sfx/destination.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

// Both variables that decide the store's place point into the temporary folder, so a test does not
// touch the real user's store. The config folder is deliberately not created here: several tests
// check that it or the store is still absent, or build it themselves.
class DestinationStoreTest : public SfxTest {
 protected:
  void SetUp() override {
    SfxTest::SetUp();
    SetEnvironment("XDG_CONFIG_HOME", (Temp / "config").c_str());
    SetEnvironment("HOME", (Temp / "home").c_str());
    Store = Temp / "config/ostrel-sfx/destinations";
  }
  std::string StoreText() {
    std::string text;
    // A failed read gives a marker text, so that a missing store cannot be mistaken for an empty
    // one.
    return ReadWholeFile(Store, text) ? text : "<absent>";
  }
  std::vector<std::string> StoreFolderEntries() {
    std::vector<std::string> names;
    DIR* folder = opendir((Temp / "config/ostrel-sfx").c_str());
    if (folder == nullptr) return names;
    // The dot test leaves out "." and "..", which readdir also returns.
    while (const dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(folder);
    return names;
  }
  // One run of the module up to Install, with the field then set to folder.
  void Install(const std::string& script, const std::string& folder) {
    // Settings and dialog state are thrown away first, so only the store file carries anything
    // from one call to the next, as between two processes.
    ResetScriptSettings();
    g_SfxTestUi = SfxTestUi();
    RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_INIT);
    RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_DIALOG);
    // The folder is handed over only here, so this is the step that stores it. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    ASSERT_TRUE(EnterDestination(folder.c_str()));
  }

  TempFolder Temp;
  std::string Store;
};

TEST_F(DestinationStoreTest, RoundTripBetweenTwoRuns) {
  const std::string script = "SavePath\nPath=\\opt\\app\n";
  const std::string other = InternalName(Temp / "other");
  Install(script, other);
  // The value name is the script's Path with each backslash turned into "%": \opt\app becomes
  // %opt%app.
  EXPECT_EQ(StoreText(), "%opt%app=" + other + "\n");
  struct stat info;
  ASSERT_EQ(stat((Temp / "config/ostrel-sfx").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The next run with the same Path shows the folder used last, and both.
  ResetScriptSettings();
  g_SfxTestUi = SfxTestUi();
  RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_INIT);
  RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_DIALOG);
  EXPECT_EQ(g_SfxTestUi.Destination, other);
  // The script's own Path stays first in the list, although the field already shows the remembered
  // folder.
  EXPECT_EQ(g_SfxTestUi.Choices, (std::vector<std::string>{"\\opt\\app", other}));
}

TEST_F(DestinationStoreTest, OneLinePerNameOthersKept) {
  Install("SavePath\nPath=\\first", InternalName(Temp / "a"));
  Install("SavePath\nPath=\\second", InternalName(Temp / "b"));
  Install("SavePath\nPath=\\first", InternalName(Temp / "c"));
  // Storing a name again drops its old line and appends the new one, so %first moves behind
  // %second.
  EXPECT_EQ(StoreText(), "%second=" + InternalName(Temp / "b") + "\n%first=" + InternalName(Temp / "c") + "\n");
  EXPECT_EQ(StoreFolderEntries(), std::vector<std::string>{"destinations"});
}

TEST_F(DestinationStoreTest, NamesWithEqualsAndBackslash) {
  WriteStoredDestination("a=b", "\\one");
  WriteStoredDestination("a", "\\two");
  WriteStoredDestination("a\\=b", "\\three");
  char folder[NAME_SIZE];
  ASSERT_TRUE(ReadStoredDestination("a=b", folder));
  EXPECT_STREQ(folder, "\\one");
  ASSERT_TRUE(ReadStoredDestination("a", folder));
  EXPECT_STREQ(folder, "\\two");
  ASSERT_TRUE(ReadStoredDestination("a\\=b", folder));
  EXPECT_STREQ(folder, "\\three");
  EXPECT_FALSE(ReadStoredDestination("b", folder));
  // In a name, "=" and "\" each get a backslash in front, so the first bare "=" ends the name: a=b
  // is written as a\=b, and a\=b as a\\\=b. The folder after it is written unchanged.
  EXPECT_EQ(StoreText(), "a\\=b=\\one\na=\\two\na\\\\\\=b=\\three\n");
}

TEST_F(DestinationStoreTest, ALineBreakIsNeverStored) {
  // Written as it stands, this folder would read back as two entries, the second one for the name
  // "second". The whole write is refused, so not even the file appears.
  WriteStoredDestination("name", "\\one\nsecond=\\evil");
  WriteStoredDestination("na\nme", "\\one");
  EXPECT_EQ(StoreText(), "<absent>");
}

TEST_F(DestinationStoreTest, NothingWithoutSavePath) {
  Install("Path=\\opt\\app", InternalName(Temp / "x"));
  EXPECT_EQ(StoreText(), "<absent>");
  EXPECT_FALSE(PathExists(Temp / "config"));
  // And nothing is looked up: a stored folder is not used.
  WriteStoredDestination("%opt%app", "\\remembered");
  // The name just written is the one this Path turns into, so a lookup would find it and show
  // \remembered.
  g_SfxTestUi = SfxTestUi();
  RunScript(TestDialog(), "Path=\\opt\\app", SCRIPT_PHASE_DIALOG);
  EXPECT_EQ(g_SfxTestUi.Destination, "\\opt\\app");
}

TEST_F(DestinationStoreTest, NoPathNothingStored) {
  // The value name is made from Path, so without one there is nothing to file the folder under.
  Install("SavePath", InternalName(Temp / "x"));
  EXPECT_EQ(StoreText(), "<absent>");
}

TEST_F(DestinationStoreTest, StoreFallsBackToTheHomeFolder) {
  // A relative value is passed over, as it would make the place depend on the current folder. The
  // fixture creates neither home nor .config, so the write has to make the folders on the way.
  SetEnvironment("XDG_CONFIG_HOME", "relative/config");
  WriteStoredDestination("v", "\\f");
  std::string text;
  ASSERT_TRUE(ReadWholeFile(Temp / "home/.config/ostrel-sfx/destinations", text));
  EXPECT_EQ(text, "v=\\f\n");
}

TEST_F(DestinationStoreTest, AnUnreadableStoreIsNotOverwritten) {
  ASSERT_EQ(mkdir((Temp / "config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((Temp / "config/ostrel-sfx").c_str(), 0700), 0);
  // A folder in the file's place makes reading fail for a reason other than absence. Unlike
  // removed permission bits, this also stops a test run as root.
  ASSERT_EQ(mkdir(Store.c_str(), 0700), 0);  // not a file
  ASSERT_TRUE(WriteWholeFile(Store + "/inside", "x"));
  WriteStoredDestination("v", "\\f");
  EXPECT_TRUE(PathExists(Store + "/inside"));
  char folder[NAME_SIZE];
  EXPECT_FALSE(ReadStoredDestination("v", folder));
}

TEST_F(DestinationStoreTest, ForeignLinesSurviveARewrite) {
  ASSERT_EQ(mkdir((Temp / "config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((Temp / "config/ostrel-sfx").c_str(), 0700), 0);
  // The carriage return is not part of the folder read back, but stays in the kept lines. The last
  // line has no line end, so the rewrite must add one before appending, or the new entry would run
  // into "no end".
  ASSERT_TRUE(WriteWholeFile(Store, "# a note\r\nv=\\old\r\nno end"));
  char folder[NAME_SIZE];
  ASSERT_TRUE(ReadStoredDestination("v", folder));
  EXPECT_STREQ(folder, "\\old");
  WriteStoredDestination("w", "\\new");
  EXPECT_EQ(StoreText(), "# a note\r\nv=\\old\r\nno end\nw=\\new\n");
}

TEST_F(DestinationStoreTest, TooLongForTheBufferIsNotRead) {
  // A backslash and 1023 letters make 1024 characters, leaving no room for the terminator; one
  // letter fewer fits exactly. The read fails rather than return a shortened path, which would
  // name another folder.
  WriteStoredDestination("v", ("\\" + std::string(1023, 'x')).c_str());
  char folder[NAME_SIZE];
  EXPECT_FALSE(ReadStoredDestination("v", folder));
  WriteStoredDestination("v", ("\\" + std::string(1022, 'x')).c_str());
  EXPECT_TRUE(ReadStoredDestination("v", folder));
}

}  // namespace
