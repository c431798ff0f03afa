// Guards the destination folder: how Path values resolve (drive, root,
// ".\" and bare names under the Program Files folder, quotes, the length
// limits), what the destination field and its list receive, the value names
// of remembered folders, that nothing is remembered or looked up without
// SavePath, and entering the folder with its failure message.
#include <gtest/gtest.h>

#include <string>

#include "report/error_reporter.h"
#include "sfx/destination.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

using DestinationTest = SfxTest;

std::string ProgramFiles() {
  char folder[NAME_SIZE];
  if (!GetProgramFilesFolder(folder)) return std::string();
  std::string result = folder;
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

TEST_F(DestinationTest, PathValuesResolve) {
  const std::string programFiles = ProgramFiles();
  ASSERT_FALSE(programFiles.empty());
  struct Case {
    std::string Value, Expected;
  };
  const Case cases[] = {
      {"C:\\App", "C:\\App"},
      {"\\App", "\\App"},
      {".\\App", "App"},
      {"App", programFiles + "App"},
      {"Company\\App", programFiles + "Company\\App"},
      {"\"C:\\App\"", "C:\\App"},  // both quotes go
      {"\"C:\\App", "C:\\App"},    // a leading one alone goes too
      {"C:\\App\"", "C:\\App"},
      {"C:\\A\"pp", "C:\\A\"pp"},  // a quote inside stays
      {"\"App\"", programFiles + "App"},
  };
  for (const Case& c : cases) {
    g_SfxTestUi = SfxTestUi();
    ApplyPathCommand(TestDialog(), c.Value.c_str());
    EXPECT_EQ(g_SfxTestUi.Destination, c.Expected) << c.Value;
    EXPECT_STREQ(g_ScriptSettings.ScriptPath, c.Expected.c_str()) << c.Value;
    EXPECT_EQ(g_SfxTestUi.Choices, std::vector<std::string>{c.Expected}) << c.Value;
  }
}

TEST_F(DestinationTest, LengthLimits) {
  // 1024 characters or more: ignored, the field keeps its text.
  ApplyPathCommand(TestDialog(), ("\\" + std::string(1023, 'a')).c_str());
  EXPECT_EQ(g_SfxTestUi.DestinationSets, 0);
  EXPECT_STREQ(g_ScriptSettings.ScriptPath, "");
  // The leading quote does not count.
  const std::string longest = "\\" + std::string(1022, 'b');
  ApplyPathCommand(TestDialog(), ("\"" + longest).c_str());
  EXPECT_EQ(g_SfxTestUi.Destination, longest);
  // A bare name too long to join stays the Program Files folder alone.
  const std::string programFiles = ProgramFiles();
  ApplyPathCommand(TestDialog(), std::string(1023 - programFiles.size(), 'c').c_str());
  EXPECT_EQ(g_SfxTestUi.Destination, programFiles);
  ApplyPathCommand(TestDialog(), std::string(1022 - programFiles.size(), 'd').c_str());
  EXPECT_EQ(g_SfxTestUi.Destination, programFiles + std::string(1022 - programFiles.size(), 'd'));
}

TEST_F(DestinationTest, PathLinesThroughTheScript) {
  SetEnvironment("OSTREL_TEST_DRIVE", "Q:");
  const char* script = "Path=%OSTREL_TEST_DRIVE%\\First\nPath=\\Second\n";
  RunScript(TestDialog(), script, SCRIPT_PHASE_INIT);
  EXPECT_EQ(g_SfxTestUi.DestinationSets, 0);
  RunScript(TestDialog(), script, SCRIPT_PHASE_DIALOG);
  // The field shows the last one; the list holds both.
  EXPECT_EQ(g_SfxTestUi.Destination, "\\Second");
  EXPECT_EQ(g_SfxTestUi.Choices, (std::vector<std::string>{"Q:\\First", "\\Second"}));
  EXPECT_STREQ(g_ScriptSettings.ScriptPath, "\\Second");
}

TEST_F(DestinationTest, ValueNames) {
  struct Case {
    const char* Folder;
    const char* Name;
  };
  const Case cases[] = {
      {"C:\\Program Files\\App", "C%%Program Files%App"},
      {"/opt/app", "%opt%app"},
      {"\\\\server\\share", "%%server%share"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char name[NAME_SIZE];
    MakeDestinationValueName(c.Folder, name);
    EXPECT_STREQ(name, c.Name) << c.Folder;
  }
}

TEST_F(DestinationTest, EnteringCreatesEveryMissingFolder) {
  TempFolder temp;
  const std::string folder = InternalName(temp / "one") + "\\two\\three";
  ASSERT_TRUE(EnterDestination(folder.c_str()));
  EXPECT_EQ(CurrentFolder(), folder);
  EXPECT_EQ(g_ErrorReporter.ExitCode, 0);
  EXPECT_TRUE(g_SfxTestUi.ErrorBoxes.empty());
}

TEST_F(DestinationTest, EnteringAFolderThatCannotBeMade) {
  TempFolder temp;
  ASSERT_TRUE(WriteWholeFile(temp / "file", "x"));
  const std::string folder = InternalName(temp / "file") + "\\sub";
  const std::string before = CurrentFolder();
  EXPECT_FALSE(EnterDestination(folder.c_str()));
  EXPECT_EQ(CurrentFolder(), before);
  ASSERT_EQ(g_SfxTestUi.ErrorBoxes.size(), 1u);
  EXPECT_EQ(g_SfxTestUi.ErrorBoxes[0], "Error|\"" + folder + "\"\nfolder is not accessible");
  EXPECT_EQ(g_ErrorReporter.ExitCode, EXITCODE_WARNING);
  EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 1);

  // An empty field fails the same way.
  g_SfxTestUi = SfxTestUi();
  EXPECT_FALSE(EnterDestination(""));
  ASSERT_EQ(g_SfxTestUi.ErrorBoxes.size(), 1u);
  EXPECT_EQ(g_SfxTestUi.ErrorBoxes[0], "Error|\"\"\nfolder is not accessible");
}

}  // namespace
