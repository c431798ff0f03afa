// Guards setup programs on POSIX: the program gets exactly the parameters
// of the script value and the module's own arguments, split as the script
// wrote them and never read by a shell; a quoted path with blanks; the exit
// code; waiting before extraction and in temporary mode; Presetup never
// taken from the search path while Setup is; a document handed to the
// opener; and command lines that are too long not run at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sfx/script_settings.h"
#include "sfx/setup_program.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

// Writes each argument in brackets, one a line, into a file next to itself
// (in one write, with shell built-ins only: the tests' search path holds
// nothing of the machine's), and ends with the exit code 7.
const char RECORDER[] =
    "#!/bin/sh\n"
    "all=''\n"
    "for a in \"$@\"; do all=\"$all[$a]\n\"; done\n"
    "printf '%s' \"$all\" > \"$0.args\"\n"
    "exit 7\n";

class RunProgramTest : public SfxTest {
 protected:
  void SetUp() override {
    SfxTest::SetUp();
    ASSERT_EQ(mkdir((Temp / "dest").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Temp / "path").c_str(), 0755), 0);
    ASSERT_TRUE(SetCurrentFolder(InternalName(Temp / "dest").c_str()));
    // A search path of our own: nothing of the machine's is ever started.
    SetEnvironment("PATH", (Temp / "path").c_str());
  }
  void WriteScript(const std::string& path, const char* text = RECORDER) {
    ASSERT_TRUE(WriteWholeFile(path, text));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  // The arguments a recorder was started with, or "<not run>".
  std::string Recorded(const std::string& script) {
    std::string text;
    return ReadWholeFile(script + ".args", text) ? text : "<not run>";
  }
  void Run(const std::string& line, bool preExtraction) {
    char buffer[SCRIPT_LINE_SIZE];
    ASSERT_LT(line.size(), sizeof buffer);
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    RunProgram(buffer, preExtraction);
  }

  TempFolder Temp;
};

TEST_F(RunProgramTest, ParametersAndTheModulesArguments) {
  WriteScript(Temp / "dest/record.sh");
  g_CommandLineTail = " /x \"tail arg\"";
  Run("record.sh a \"b c\" d\\\"e", true);
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"), "[a]\n[b c]\n[d\"e]\n[/x]\n[tail arg]\n");
}

TEST_F(RunProgramTest, ShellSyntaxIsNeverInterpreted) {
  WriteScript(Temp / "dest/record.sh");
  Run("record.sh $(touch made-by-shell) `touch too` ; touch also | cat > x", true);
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"),
            "[$(touch]\n[made-by-shell)]\n[`touch]\n[too`]\n[;]\n[touch]\n[also]\n[|]\n[cat]\n[>]\n[x]\n");
  for (const char* name : {"made-by-shell", "too", "also", "x"}) EXPECT_FALSE(PathExists(Temp / ("dest/" + std::string(name))));
}

TEST_F(RunProgramTest, QuotedPathWithBlanks) {
  ASSERT_EQ(mkdir((Temp / "dest/my app").c_str(), 0755), 0);
  WriteScript(Temp / "dest/my app/set up.sh");
  Run("\"my app/set up.sh\" --quiet", true);
  EXPECT_EQ(Recorded(Temp / "dest/my app/set up.sh"), "[--quiet]\n");
}

TEST_F(RunProgramTest, ExitCodeOfTheProgram) {
  WriteScript(Temp / "dest/record.sh");
  ProgramLaunch launch;
  ASSERT_TRUE(LaunchProgram("record.sh", "one", false, false, launch));
  EXPECT_TRUE(launch.IsProgram);
  EXPECT_NE(launch.Process, 0);
  EXPECT_EQ(WaitForProgram(launch), 7);
  CloseProgram(launch);
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"), "[one]\n");
  EXPECT_FALSE(LaunchProgram("\\no\\such\\program", "", false, false, launch));
}

TEST_F(RunProgramTest, PresetupWaitsWithTheDialogHidden) {
  WriteScript(Temp / "dest/record.sh");
  g_SfxTestUi.DialogVisible = true;
  RunScript(TestDialog(), "Presetup=record.sh pre", SCRIPT_PHASE_PRESETUP);
  // Waited for: its output is complete as soon as the call returns.
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"), "[pre]\n");
  EXPECT_EQ(g_SfxTestUi.Hides, 1);
  EXPECT_EQ(g_SfxTestUi.Shows, 1);
  EXPECT_TRUE(g_SfxTestUi.DialogVisible);
}

TEST_F(RunProgramTest, SetupWaitsInTemporaryMode) {
  WriteScript(Temp / "dest/record.sh");
  g_ScriptSettings.TempModeActive = true;
  RunScript(nullptr, "Setup=record.sh after", SCRIPT_PHASE_EXIT);
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"), "[after]\n");
}

TEST_F(RunProgramTest, SetupIsNotWaitedForOtherwise) {
  WriteScript(Temp / "dest/record.sh");
  RunScript(nullptr, "Setup=record.sh later", SCRIPT_PHASE_EXIT);
  EXPECT_EQ(g_SfxTestUi.Hides, 0);
  std::string recorded;
  for (int i = 0; i < 100 && ((recorded = Recorded(Temp / "dest/record.sh")) == "<not run>" || recorded.empty()); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(recorded, "[later]\n");
}

TEST_F(RunProgramTest, OnlySetupLooksOnTheSearchPath) {
  WriteScript(Temp / "path/recorder");
  RunScript(TestDialog(), "Presetup=recorder pre", SCRIPT_PHASE_PRESETUP);
  EXPECT_EQ(Recorded(Temp / "path/recorder"), "<not run>");
  g_ScriptSettings.TempModeActive = true;
  RunScript(nullptr, "Setup=recorder post", SCRIPT_PHASE_EXIT);
  EXPECT_EQ(Recorded(Temp / "path/recorder"), "[post]\n");
}

TEST_F(RunProgramTest, TheDestinationComesBeforeTheSearchPath) {
  WriteScript(Temp / "path/setup.sh");
  WriteScript(Temp / "dest/setup.sh");
  g_ScriptSettings.TempModeActive = true;
  RunScript(nullptr, "Setup=setup.sh", SCRIPT_PHASE_EXIT);
  EXPECT_EQ(Recorded(Temp / "dest/setup.sh"), "");
  EXPECT_EQ(Recorded(Temp / "path/setup.sh"), "<not run>");
}

TEST_F(RunProgramTest, DocumentsGoToTheOpener) {
  WriteScript(Temp / "path/xdg-open");
  ASSERT_TRUE(WriteWholeFile(Temp / "dest/readme.txt", "read me"));
  RunScript(TestDialog(), "Presetup=readme.txt", SCRIPT_PHASE_PRESETUP);
  EXPECT_EQ(Recorded(Temp / "path/xdg-open"), "[" + Temp / "dest/readme.txt" + "]\n");
}

TEST_F(RunProgramTest, WithoutAnOpenerADocumentIsLeftAlone) {
  ASSERT_TRUE(WriteWholeFile(Temp / "dest/readme.txt", "read me"));
  ProgramLaunch launch;
  EXPECT_FALSE(LaunchProgram("readme.txt", "", false, true, launch));
  RunScript(TestDialog(), "Presetup=readme.txt", SCRIPT_PHASE_PRESETUP);  // and nothing hangs
}

TEST_F(RunProgramTest, TooLongIsNotRun) {
  WriteScript(Temp / "dest/record.sh");
  Run("record.sh " + std::string(1004, 'a'), true);  // 1014 characters
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"), "<not run>");
  Run("record.sh " + std::string(1003, 'a'), true);  // 1013
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"), "[" + std::string(1003, 'a') + "]\n");

  // The module's arguments are never cut: a program that would get only a
  // part of them is not started.
  ASSERT_EQ(unlink((Temp / "dest/record.sh.args").c_str()), 0);
  const std::string tail = std::string(4000, 't');
  g_CommandLineTail = tail.c_str();
  Run("record.sh " + std::string(100, 'a'), true);
  EXPECT_EQ(Recorded(Temp / "dest/record.sh"), "<not run>");
}

TEST_F(RunProgramTest, EmptyValueRunsNothing) {
  Run("", true);
  Run("\"\"", false);
  EXPECT_EQ(g_SfxTestUi.Hides, 0);
}

}  // namespace
