// Guards that deleting never follows a symbolic link out of the folder
// being deleted: neither the temporary folder's deletion nor the Delete
// command touches what a link inside points to, nor changes its mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "sfx/destination.h"
#include "sfx/script_settings.h"
#include "sfx/setup_program.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

// The outside folder lies next to the folders the tests delete, so it can only be harmed through a
// link.
class LinkTest : public SfxTest {
 protected:
  void SetUp() override {
    SfxTest::SetUp();
    ASSERT_EQ(mkdir((Temp / "outside").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(Temp / "outside/precious.dat", "keep"));
    ASSERT_TRUE(WriteWholeFile(Temp / "outside/readonly.dat", "keep"));
    // The read-only mode is a witness: a deletion that makes files writable before removing them
    // would change it if it followed the link.
    ASSERT_EQ(chmod((Temp / "outside/readonly.dat").c_str(), 0444), 0);
  }
  // A folder holding links to the outside folder, to a file in it, and to
  // nothing, next to ordinary content.
  void FillWithLinks(const std::string& folder) {
    ASSERT_EQ(mkdir((folder + "/real").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/real/file.dat", "x"));
    ASSERT_EQ(symlink((Temp / "outside").c_str(), (folder + "/folder-link").c_str()), 0);
    // This link sits one level down, so the check also covers the recursion and not just the top
    // folder.
    ASSERT_EQ(symlink((Temp / "outside").c_str(), (folder + "/real/nested-link").c_str()), 0);
    ASSERT_EQ(symlink((Temp / "outside/readonly.dat").c_str(), (folder + "/file-link").c_str()), 0);
    // A test for existence that follows links reports this one as missing, and deletion code
    // relying on that would leave it behind.
    ASSERT_EQ(symlink((Temp / "nothing").c_str(), (folder + "/dangling").c_str()), 0);
  }
  void ExpectOutsideIntact() {
    EXPECT_TRUE(PathExists(Temp / "outside/precious.dat"));
    EXPECT_TRUE(PathExists(Temp / "outside/readonly.dat"));
    struct stat info;
    ASSERT_EQ(stat((Temp / "outside/readonly.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
  }
  bool LinkExists(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself. With stat, a dangling link that was left behind would pass
    // as deleted.
    return lstat(path.c_str(), &info) == 0;
  }

  TempFolder Temp;
};

TEST_F(LinkTest, TempFolderDeletionStaysInside) {
  // All three names are set, so whichever one is read leads into the test's own folder.
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) SetEnvironment(name, Temp.Path().c_str());
  g_ScriptSettings.TempModeActive = true;
  RunScript(TestDialog(), "TempMode", SCRIPT_PHASE_AFTER_LICENSE);
  ASSERT_TRUE(EnterDestination(g_SfxTestUi.Destination.c_str()));
  // The folder must exist by now, or the first mkdir in the helper fails. The links go in last, as
  // if the extracted program had left them there.
  FillWithLinks(Temp / "KivSFX0");
  DeleteTempFolder();
  EXPECT_FALSE(LinkExists(Temp / "KivSFX0"));
  ExpectOutsideIntact();
}

TEST_F(LinkTest, TheTempFolderItselfALink) {
  // Whatever put a link where the folder was: the link goes, not its target.
  ASSERT_EQ(symlink((Temp / "outside").c_str(), (Temp / "KivSFX0").c_str()), 0);
  // Removing the link alone counts as success.
  EXPECT_TRUE(DeleteFolderTree(InternalName(Temp / "KivSFX0").c_str()));
  EXPECT_FALSE(LinkExists(Temp / "KivSFX0"));
  ExpectOutsideIntact();
}

TEST_F(LinkTest, DeleteCommandRemovesLinksNotTargets) {
  ASSERT_EQ(mkdir((Temp / "dest").c_str(), 0755), 0);
  FillWithLinks(Temp / "dest");
  // The Delete mask is relative, so the current folder has to be set before the script runs.
  ASSERT_TRUE(SetCurrentFolder(InternalName(Temp / "dest").c_str()));
  RunScript(TestDialog(), "Delete=*", SCRIPT_PHASE_BEFORE_EXTRACT);
  for (const char* name : {"real", "folder-link", "file-link", "dangling"})
    EXPECT_FALSE(LinkExists(Temp / ("dest/" + std::string(name)))) << name;
  ExpectOutsideIntact();
}

TEST_F(LinkTest, DeleteThroughALinkedFolderName) {
  ASSERT_EQ(mkdir((Temp / "dest").c_str(), 0755), 0);
  FillWithLinks(Temp / "dest");
  ASSERT_TRUE(SetCurrentFolder(InternalName(Temp / "dest").c_str()));
  // The mask names the link itself, which looks like a folder to any check that follows links;
  // entering it would empty the outside folder.
  RunScript(TestDialog(), "Delete=folder-link", SCRIPT_PHASE_BEFORE_EXTRACT);
  EXPECT_FALSE(LinkExists(Temp / "dest/folder-link"));
  ExpectOutsideIntact();
}

TEST_F(LinkTest, FoldersWithoutRightsAreEmptiedToo) {
  ASSERT_EQ(mkdir((Temp / "tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((Temp / "tree/locked").c_str(), 0755), 0);
  ASSERT_TRUE(WriteWholeFile(Temp / "tree/locked/inner.dat", "x"));
  // Removing an entry needs write permission on the folder that holds it, so the deletion must
  // restore that right before it can empty this one. For root the mode is no obstacle.
  ASSERT_EQ(chmod((Temp / "tree/locked").c_str(), 0500), 0);
  EXPECT_TRUE(DeleteFolderTree(InternalName(Temp / "tree").c_str()));
  EXPECT_FALSE(LinkExists(Temp / "tree"));
}

}  // namespace
