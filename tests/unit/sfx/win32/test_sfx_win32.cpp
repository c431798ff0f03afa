// Guards the Win32 back end of the installer actions: the registry round
// trip of SavePath under HKEY_CURRENT_USER "Software\Ostrel SFX" with the
// value name made from ScriptPath, the Program Files folder from the
// registry, environment expansion by the system, setup programs started
// through the shell (a batch file gets its parameters and the module's
// arguments, is waited for before extraction, and a program's exit code is
// seen), and folder deletion through the shell.
#include "platform/win32/win32_api.h"

#include <cstring>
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

const char KEY[] = "Software\\Ostrel SFX";

// Reads the value straight from the registry, so that the tests don't check the module's writer
// with its own reader. A missing key, a missing value, a type other than REG_SZ and data longer
// than the buffer all come back as false.
bool QueryValue(const char* name, std::string& data) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char buffer[1024];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return false;
  // The size counts the stored terminating null: "D:\Other" is 8 characters, is reported as 9 and
  // is cut back to 8. The test for 0 keeps an empty value from wrapping the unsigned size.
  data.assign(buffer, size > 0 ? size - 1 : 0);
  return true;
}

// A missing key or value is passed over, so this can run after tests that stored nothing. The key
// itself stays.
void DeleteValue(const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

class Win32SfxTest : public SfxTest {
 protected:
  void TearDown() override {
    // The name SavePath makes from "C:\Ostrel Test\App": the colon and both backslashes each
    // become a percent sign.
    DeleteValue("C%%Ostrel Test%App");
    DeleteValue("ostrel-test-value");
    SfxTest::TearDown();
  }
};

TEST_F(Win32SfxTest, RegistryRoundTrip) {
  WriteStoredDestination("ostrel-test-value", "D:\\Other");
  std::string data;
  ASSERT_TRUE(QueryValue("ostrel-test-value", data));
  EXPECT_EQ(data, "D:\\Other");
  char folder[NAME_SIZE];
  ASSERT_TRUE(ReadStoredDestination("ostrel-test-value", folder));
  EXPECT_STREQ(folder, "D:\\Other");
  EXPECT_FALSE(ReadStoredDestination("ostrel-test-missing", folder));
}

TEST_F(Win32SfxTest, SavePathBetweenTwoRuns) {
  TempFolder temp;
  const std::string other = temp / "Other";
  const char* script = "SavePath\nPath=C:\\Ostrel Test\\App\n";
  RunScript(TestDialog(), script, SCRIPT_PHASE_INIT);
  RunScript(TestDialog(), script, SCRIPT_PHASE_DIALOG);
  EXPECT_EQ(g_SfxTestUi.Destination, "C:\\Ostrel Test\\App");
  // Accepting another folder stores it under the name made from the script's path, not from the
  // folder chosen.
  ASSERT_TRUE(EnterDestination(other.c_str()));
  std::string data;
  ASSERT_TRUE(QueryValue("C%%Ostrel Test%App", data));
  EXPECT_EQ(data, other);

  // Clearing the settings and the UI record stands for a new process; the folder chosen above can
  // then come back only through the registry.
  ResetScriptSettings();
  g_SfxTestUi = SfxTestUi();
  RunScript(TestDialog(), script, SCRIPT_PHASE_INIT);
  RunScript(TestDialog(), script, SCRIPT_PHASE_DIALOG);
  EXPECT_EQ(g_SfxTestUi.Destination, other);
  // The script's own path stays first in the list, though the stored folder is the one
  // preselected.
  EXPECT_EQ(g_SfxTestUi.Choices, (std::vector<std::string>{"C:\\Ostrel Test\\App", other}));
}

TEST_F(Win32SfxTest, WithoutSavePathTheRegistryIsNotTouched) {
  TempFolder temp;
  RunScript(TestDialog(), "Path=C:\\Ostrel Test\\App", SCRIPT_PHASE_DIALOG);
  ASSERT_TRUE(EnterDestination((temp / "x").c_str()));
  std::string data;
  // Holds only if no value is left from SavePathBetweenTwoRuns, which uses the same path; TearDown
  // sees to that.
  EXPECT_FALSE(QueryValue("C%%Ostrel Test%App", data));
}

TEST_F(Win32SfxTest, BareNamesGoUnderProgramFiles) {
  char expected[NAME_SIZE];
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                          &key),
            ERROR_SUCCESS);
  // Goes in as the buffer's capacity and comes back as the length of the data.
  DWORD size = sizeof expected;
  ASSERT_EQ(RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(expected), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  RunScript(TestDialog(), "Path=App", SCRIPT_PHASE_DIALOG);
  EXPECT_EQ(g_SfxTestUi.Destination, std::string(expected) + "\\App");
}

TEST_F(Win32SfxTest, SystemExpansion) {
  SetEnvironment("OSTREL_A", "alpha");
  SetEnvironment("OSTREL_UNSET", nullptr);
  struct Case {
    const char* Value;
    const char* Expected;
  };
  // Unknown names stay as written, percent signs included. In the fourth case the sign that closes
  // OSTREL_UNSET doesn't also open OSTREL_A, so nothing is expanded.
  const Case cases[] = {
      {"%OSTREL_A%", "alpha"},
      {"x%ostrel_a%y", "xalphay"},  // names without regard to case
      {"%OSTREL_UNSET%", "%OSTREL_UNSET%"},
      {"%OSTREL_UNSET%OSTREL_A%", "%OSTREL_UNSET%OSTREL_A%"},
      {"50% off", "50% off"},
      {"%%", "%%"},
  };
  for (const Case& c : cases) {
    char out[64];
    ExpandScriptValue(c.Value, out, sizeof out);
    EXPECT_STREQ(out, c.Expected) << c.Value;
  }
  // Room for three characters and the null: "alpha" is cut to "alp" and still terminated.
  char small[4];
  ExpandScriptValue("%OSTREL_A%", small, sizeof small);
  EXPECT_STREQ(small, "alp");
}

class Win32ProgramTest : public SfxTest {
 protected:
  // The programs and folders in these tests are named relative to "dest", so it must exist and be
  // current before a test body runs.
  void SetUp() override {
    SfxTest::SetUp();
    CreatePath((Temp / "dest\\my app").c_str(), nullptr, false);
    ASSERT_TRUE(SetCurrentFolder((Temp / "dest").c_str()));
  }
  // A batch file that writes its first three parameters next to itself.
  void WriteRecorder(const std::string& path) {
    // %~f0 is the batch file's full path, so the record lands beside it whatever the current
    // folder is. %~1 drops surrounding quotes, and an absent parameter shows as [].
    ASSERT_TRUE(WriteWholeFile(path, "@echo off\r\n>\"%~f0.args\" echo [%~1] [%~2] [%~3]\r\n"));
  }
  // The marker tells a batch file that never ran from one that got no parameters.
  std::string Recorded(const std::string& path) {
    std::string text;
    return ReadWholeFile(path + ".args", text) ? text : "<not run>";
  }
  // RunProgram takes a writable buffer, hence the copy; the line and its null must fit in
  // SCRIPT_LINE_SIZE.
  void Run(const std::string& line, bool preExtraction) {
    char buffer[SCRIPT_LINE_SIZE];
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    RunProgram(buffer, preExtraction);
  }

  TempFolder Temp;
};

TEST_F(Win32ProgramTest, BatchFileWithTheModulesArguments) {
  WriteRecorder(Temp / "dest\\record.bat");
  g_CommandLineTail = " /x";
  g_SfxTestUi.DialogVisible = true;
  Run("record.bat first", true);
  // The script's parameter comes before the module's. Reading the record right after Run works
  // only because Run waited for the batch file.
  EXPECT_EQ(Recorded(Temp / "dest\\record.bat"), "[first] [/x] []\r\n");
  EXPECT_EQ(g_SfxTestUi.Hides, 1);
  EXPECT_TRUE(g_SfxTestUi.DialogVisible);
}

TEST_F(Win32ProgramTest, QuotedPathWithBlanks) {
  WriteRecorder(Temp / "dest\\my app\\set up.bat");
  Run("\"my app\\set up.bat\" \"two words\" second", true);
  EXPECT_EQ(Recorded(Temp / "dest\\my app\\set up.bat"), "[two words] [second] []\r\n");
}

TEST_F(Win32ProgramTest, MissingPresetupIsSkipped) {
  Run("no-such-program.exe", true);
  Run("no-such-program", true);
  // The dialog isn't hidden for a program that can't be found, with or without an extension.
  EXPECT_EQ(g_SfxTestUi.Hides, 0);
}

TEST_F(Win32ProgramTest, ExitCodeThroughTheShell) {
  ProgramLaunch launch;
  ASSERT_TRUE(LaunchProgram("cmd.exe", "/c exit 5", false, false, launch));
  EXPECT_TRUE(launch.IsProgram);
  // The wait needs the launch still open, so CloseProgram comes last.
  EXPECT_EQ(WaitForProgram(launch), 5);
  CloseProgram(launch);
}

TEST_F(Win32ProgramTest, ShellDeletesFolderTrees) {
  // A nested folder with files at both levels, since removing a single empty folder would prove
  // nothing about trees; keep.dat shows that the deletion stops at the named folder.
  CreatePath((Temp / "dest\\tree\\deeper").c_str(), nullptr, false);
  ASSERT_TRUE(WriteWholeFile(Temp / "dest\\tree\\deeper\\f.dat", "x"));
  ASSERT_TRUE(WriteWholeFile(Temp / "dest\\tree\\g.dat", "y"));
  ASSERT_TRUE(WriteWholeFile(Temp / "dest\\keep.dat", "z"));
  RunScript(TestDialog(), "Delete=tree", SCRIPT_PHASE_BEFORE_EXTRACT);
  EXPECT_FALSE(PathExists(Temp / "dest\\tree"));
  EXPECT_TRUE(PathExists(Temp / "dest\\keep.dat"));
}

}  // namespace
