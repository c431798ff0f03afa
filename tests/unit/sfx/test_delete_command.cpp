// Guards the Delete command: masks and plain names relative to the
// destination (the current folder), folders deleted with their contents,
// read-only files, an entry that cannot be deleted moved aside to the next
// free "name.N.tmp", and values that would reach outside the destination
// deleting nothing.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

class DeleteCommandTest : public SfxTest {
 protected:
  // Builds a small tree and enters it, since Delete values are relative to the current folder.
  // CreatePath and SetCurrentFolder get the internal form with backslashes, while the test helpers
  // get the system's form, which is why Destination is kept in the latter.
  void SetUp() override {
    SfxTest::SetUp();
    Destination = Temp / "dest";
    const std::string dest = InternalName(Destination);
    CreatePath((dest + "\\old\\deeper").c_str(), nullptr, false);
    CreatePath((dest + "\\sub").c_str(), nullptr, false);
    for (const char* name : {"a.tmp", "B.TMP", "keep.txt", "old/x.dat", "old/deeper/y.dat", "sub/1.log", "sub/2.txt"})
      ASSERT_TRUE(WriteWholeFile(Destination + "/" + name, "data"));
    // Lies right beside the destination and matches "*.tmp", so a value or mask that climbs one
    // level would be noticed.
    ASSERT_TRUE(WriteWholeFile(Temp / "outside.tmp", "mine"));
    ASSERT_TRUE(SetCurrentFolder(dest.c_str()));
  }
  bool Exists(const std::string& name) const { return PathExists(Destination + "/" + name); }
  // Runs a one-line script in the phase before extraction, the one in which Delete takes effect.
  void Delete(const char* value) {
    const std::string script = std::string("Delete=") + value;
    RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_BEFORE_EXTRACT);
  }

  TempFolder Temp;
  std::string Destination;
};

TEST_F(DeleteCommandTest, MaskDeletesMatchingFiles) {
  Delete("*.tmp");
  EXPECT_FALSE(Exists("a.tmp"));
  EXPECT_FALSE(Exists("B.TMP"));  // masks match without regard to case
  EXPECT_TRUE(Exists("keep.txt"));
  // A mask without a folder part leaves the contents of subfolders alone.
  EXPECT_TRUE(Exists("old/x.dat"));
  EXPECT_TRUE(PathExists(Temp / "outside.tmp"));
}

TEST_F(DeleteCommandTest, FolderGoesWithItsContents) {
  Delete("old");
  EXPECT_FALSE(Exists("old"));
  EXPECT_TRUE(Exists("sub/1.log"));
  EXPECT_TRUE(Exists("keep.txt"));
}

TEST_F(DeleteCommandTest, StarInADeepFolderTakesFoldersToo) {
  // Unlike "*.tmp", this matches the folders as well, and they go with their contents. The
  // destination itself stays.
  Delete("*");
  for (const char* name : {"a.tmp", "keep.txt", "old", "sub"}) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_TRUE(PathExists(Destination));
  EXPECT_TRUE(PathExists(Temp / "outside.tmp"));
}

TEST_F(DeleteCommandTest, MaskInASubFolder) {
  // The mask applies inside "sub" only, and the folder remains with the files that do not match.
  Delete("sub\\*.log");
  EXPECT_FALSE(Exists("sub/1.log"));
  EXPECT_TRUE(Exists("sub/2.txt"));
  EXPECT_TRUE(Exists("a.tmp"));
}

TEST_F(DeleteCommandTest, OnlyInTheBeforeExtractionPhase) {
  // Every value here would empty the destination if its phase obeyed the command.
  for (const int phase : {SCRIPT_PHASE_INIT, SCRIPT_PHASE_DIALOG, SCRIPT_PHASE_PRESETUP, SCRIPT_PHASE_AFTER_EXTRACT,
                          SCRIPT_PHASE_EXIT})
    RunScript(TestDialog(), "Delete=*", phase);
  EXPECT_TRUE(Exists("a.tmp"));
  EXPECT_TRUE(Exists("old"));
}

TEST_F(DeleteCommandTest, ReadOnlyFilesAreDeleted) {
  // Asserted, because with a writable file the test would pass without proving anything.
  ASSERT_TRUE(SetAttributesByName(InternalName(Destination + "/keep.txt").c_str(), nullptr, FILE_ATTR_READONLY));
  Delete("keep.txt");
  EXPECT_FALSE(Exists("keep.txt"));
}

TEST_F(DeleteCommandTest, ValuesReachingOutsideDeleteNothing) {
  const std::string outsideAbsolute = InternalName(Temp / "outside.tmp");
  // "sub\..\..\outside.tmp" goes one level down and two up, ending beside the destination. Windows
  // drops trailing blanks and dots from names, so ".. " could act like "..", which is why such
  // spellings are refused too.
  for (const std::string& value :
       {std::string("..\\outside.tmp"), std::string("../outside.tmp"), std::string("..\\*.tmp"),
        std::string("sub\\..\\..\\outside.tmp"), std::string(".. \\outside.tmp"), std::string("...\\outside.tmp"),
        outsideAbsolute, std::string("\\") + outsideAbsolute, std::string("C:\\*"), std::string("")}) {
    Delete(value.c_str());
    // Checked after each value, so that a failure names the value that caused it.
    EXPECT_TRUE(PathExists(Temp / "outside.tmp")) << value;
  }
  // A refused value must not be reduced to its last part either: "C:\*" taken as "*" would have
  // emptied the destination.
  EXPECT_TRUE(Exists("a.tmp"));
  EXPECT_TRUE(Exists("sub/1.log"));
}

TEST_F(DeleteCommandTest, AnEntryThatCannotBeDeletedIsMovedAside) {
  ASSERT_TRUE(WriteWholeFile(Destination + "/locked.dat", "in use"));
  // Takes the first free name, so the search has to go on from N = 0 to N = 1.
  ASSERT_TRUE(WriteWholeFile(Destination + "/locked.dat.0.tmp", "an older one"));
  {
    // Makes the delete fail as if another process held the file. The inner block ends the fault
    // before the results are checked.
    FaultInjection fault(SysCallKind::Delete, 1, SYSERR_SHARING_VIOLATION);
    Delete("locked.dat");
  }
  EXPECT_FALSE(Exists("locked.dat"));
  std::string content;
  ASSERT_TRUE(ReadWholeFile(Destination + "/locked.dat.1.tmp", content));
  // The contents show that the entry was renamed and that the older file was not overwritten.
  EXPECT_EQ(content, "in use");
  ASSERT_TRUE(ReadWholeFile(Destination + "/locked.dat.0.tmp", content));
  EXPECT_EQ(content, "an older one");
}

TEST_F(DeleteCommandTest, NoMatchIsNoError) {
  Delete("nothing*.here");
  // Here even the folder is missing, not just a matching file.
  Delete("missing\\*");
  EXPECT_TRUE(Exists("a.tmp"));
}

}  // namespace
