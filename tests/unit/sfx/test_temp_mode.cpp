// Guards temporary mode: the folder's name in the temporary folder with the
// first free number, the destination it sets, the question (question@title
// or two arguments, unescaped, cut at 2048) and what No does, and the
// deletion of the folder, which only ever takes a folder of its own naming.
#include <gtest/gtest.h>

#include <string>

#include "report/error_reporter.h"
#include "platform/file_system.h"
#include "platform/sys_calls.h"
#include "sfx/destination.h"
#include "sfx/script_settings.h"
#include "sfx/setup_program.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

class TempModeTest : public SfxTest {
 protected:
  void SetUp() override {
    SfxTest::SetUp();
    // Both systems' ways of naming the temporary folder point into ours.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) SetEnvironment(name, Temp.Path().c_str());
    TempRoot = InternalName(Temp.Path());
    if (TempRoot.back() != '\\') TempRoot += '\\';
  }
  // The question as the front end was asked it, or "<none>".
  std::string Question() const {
    return g_SfxTestUi.Questions.empty() ? "<none>" : g_SfxTestUi.Questions.back();
  }

  TempFolder Temp;
  std::string TempRoot;
};

TEST_F(TempModeTest, FolderNamesTakeTheFirstFreeNumber) {
  char folder[NAME_SIZE];
  MakeTempFolderName(folder);
  EXPECT_EQ(std::string(folder), TempRoot + "KivSFX0");
  // Taken (by another module, or by this one): the next number.
  CreatePath(folder, nullptr, false);
  MakeTempFolderName(folder);
  EXPECT_EQ(std::string(folder), TempRoot + "KivSFX1");
  ASSERT_TRUE(WriteWholeFile(Temp / "KivSFX2", "a file takes the name too"));
  CreatePath(folder, nullptr, false);
  MakeTempFolderName(folder);
  EXPECT_EQ(std::string(folder), TempRoot + "KivSFX3");
}

// The folder is made when its name is chosen: one that someone planted
// before is passed over, and the name chosen is taken already for whoever
// comes after, so that no folder of someone else's making (with a program
// of theirs in it) can become the destination.
TEST_F(TempModeTest, TheFolderIsMadeNewAndNeverAdopted) {
  CreatePath((TempRoot + "KivSFX0").c_str(), nullptr, false);
  ASSERT_TRUE(WriteWholeFile(Temp / "KivSFX0/setup.exe", "planted"));
  char folder[NAME_SIZE];
  MakeTempFolderName(folder);
  EXPECT_EQ(std::string(folder), TempRoot + "KivSFX1");
  EXPECT_FALSE(g_SysCalls.MakeDir(folder, nullptr)) << "the chosen name was still free";
  EXPECT_EQ(LastSystemError(), static_cast<uint32_t>(SYSERR_ALREADY_EXISTS));
}

TEST_F(TempModeTest, TheFolderBecomesTheDestination) {
  RunScript(TestDialog(), "TempMode", SCRIPT_PHASE_INIT);
  RunScript(TestDialog(), "TempMode", SCRIPT_PHASE_AFTER_LICENSE);
  EXPECT_EQ(g_SfxTestUi.Destination, TempRoot + "KivSFX0");
  EXPECT_EQ(Question(), "<none>");  // no value, no question
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_RUNNING);
}

TEST_F(TempModeTest, QuestionForms) {
  struct Case {
    std::string Line, Expected;
  };
  const Case cases[] = {
      {"TempMode=Install now?@Setup", "Install now?|Setup"},
      {"TempMode=Install now?@Setup@2", "Install now?|Setup@2"},
      {"TempMode=Install now?,Setup", "Install now?|Setup"},
      {"TempMode=\"Well, install?\",Setup", "Well, install?|Setup"},
      {"TempMode=Line one\\nLine two@T", "Line one\nLine two|T"},
      {"TempMode=Back\\\\slash,T", "Back\\slash|T"},
      {"TempMode=Ask@", "Ask@|"},          // no title after the at sign: the arguments
      {"TempMode=Q, a@b", "Q|a@b"},        // a comma: the arguments
      {"TempMode=Just a question", "Just a question|"},
  };
  for (const Case& c : cases) {
    g_SfxTestUi = SfxTestUi();
    g_SfxTestUi.Answers.push_back(true);
    RunScript(TestDialog(), c.Line.c_str(), SCRIPT_PHASE_AFTER_LICENSE);
    EXPECT_EQ(Question(), c.Expected) << c.Line;
  }
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_RUNNING);
  EXPECT_FALSE(g_ScriptSettings.TempModeDeclined);
}

TEST_F(TempModeTest, LongQuestionsAreCut) {
  const std::string line = "TempMode=" + std::string(3000, 'q') + "@Title";
  g_SfxTestUi.Answers.push_back(true);
  RunScript(TestDialog(), line.c_str(), SCRIPT_PHASE_AFTER_LICENSE);
  EXPECT_EQ(Question(), std::string(2048, 'q') + "|Title");
}

TEST_F(TempModeTest, NoCancelsTheRun) {
  RunScript(TestDialog(), "TempMode=Go?@T", SCRIPT_PHASE_INIT);
  RunScript(TestDialog(), "TempMode=Go?@T", SCRIPT_PHASE_AFTER_LICENSE);
  EXPECT_EQ(Question(), "Go?|T");
  EXPECT_TRUE(g_ScriptSettings.TempModeDeclined);
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_REQUESTED);
  EXPECT_EQ(g_SfxTestUi.EndedDialogs, std::vector<int>{0});
}

TEST_F(TempModeTest, StartedSilentAsksNothing) {
  g_ScriptSettings.SilentMode = 1;
  g_ScriptSettings.SilentFromCommandLine = true;
  RunScript(TestDialog(), "TempMode=Go?@T", SCRIPT_PHASE_INIT);
  RunScript(TestDialog(), "TempMode=Go?@T", SCRIPT_PHASE_AFTER_LICENSE);
  EXPECT_EQ(Question(), "<none>");
  EXPECT_EQ(g_ScriptSettings.SilentMode, 1);
  EXPECT_EQ(g_SfxTestUi.Destination, TempRoot + "KivSFX0");
}

TEST_F(TempModeTest, DeletingTakesTheWholeFolder) {
  g_ScriptSettings.TempModeActive = true;
  char folder[NAME_SIZE];
  MakeTempFolderName(folder);
  ASSERT_TRUE(EnterDestination(folder));
  CreatePath("bin\\deep", nullptr, false);
  ASSERT_TRUE(WriteWholeFile(Temp / "KivSFX0/bin/deep/tool.dat", "x"));
  ASSERT_TRUE(WriteWholeFile(Temp / "KivSFX0/setup.dat", "y"));
  ASSERT_TRUE(SetAttributesByName("setup.dat", nullptr, FILE_ATTR_READONLY));
  DeleteTempFolder();
  EXPECT_FALSE(PathExists(Temp / "KivSFX0"));
  EXPECT_EQ(CurrentFolder() + "\\", TempRoot);
  // Done twice (program end after the termination path): nothing more goes.
  DeleteTempFolder();
  EXPECT_TRUE(PathExists(Temp.Path()));
}

TEST_F(TempModeTest, AFolderOfAnotherNameIsNeverDeleted) {
  const std::string other = TempRoot + "Program";
  ASSERT_TRUE(EnterDestination(other.c_str()));
  ASSERT_TRUE(WriteWholeFile(Temp / "Program/keep.dat", "x"));
  DeleteTempFolder();
  EXPECT_TRUE(PathExists(Temp / "Program/keep.dat"));
  EXPECT_EQ(CurrentFolder(), other);
}

TEST_F(TempModeTest, DeclinedDeletesNothing) {
  const std::string folder = TempRoot + "KivSFX7";
  ASSERT_TRUE(EnterDestination(folder.c_str()));
  ASSERT_TRUE(WriteWholeFile(Temp / "KivSFX7/keep.dat", "x"));
  g_ScriptSettings.TempModeDeclined = true;
  DeleteTempFolder();
  EXPECT_TRUE(PathExists(Temp / "KivSFX7/keep.dat"));
}

TEST_F(TempModeTest, AFolderNeverEnteredIsNotLeftBehind) {
  g_SfxTestUi.Answers.push_back(false);
  RunScript(TestDialog(), "TempMode", SCRIPT_PHASE_INIT);
  RunScript(TestDialog(), "TempMode=Go?", SCRIPT_PHASE_AFTER_LICENSE);
  ASSERT_TRUE(g_ScriptSettings.TempModeDeclined);
  DeleteTempFolder();
  EXPECT_FALSE(PathExists(Temp / "KivSFX0"));
}

}  // namespace
