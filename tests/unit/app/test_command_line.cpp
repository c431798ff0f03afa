// Guards the module's own switches: what each form of the command line
// selects, which tail setup programs get (never the password file), which
// lines are refused and why; how a silent run settles the replace and the
// password questions without asking; the password file's first line; and
// the run log's records.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/command_line.h"
#include "app/password_file.h"
#include "app/run_log.h"
#include "app/start_flow.h"
#include "archive/password_source.h"
#include "extract/extraction_run.h"
#include "extract/overwrite_prompt.h"
#include "extract/password_prompt.h"
#include "platform/charset.h"
#include "platform/path_utils.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "sfx/script_settings.h"
#include "tests/support/test_front_end.h"

namespace {

// Parses command lines with ParseSwitches alone or through ReadSwitches, which also sets the
// globals, then checks how the overwrite question, the password question and the run log behave
// under those settings. These parts talk through process-wide state: g_Switches, g_OverwriteState,
// g_ErrorReporter, g_ScriptSettings, the command-line tail and a stored password. SetUp therefore
// resets that state before each test, and TearDown clears the switches, the tail and the password
// again. The front end's recorded questions and lines show whether an answer came from a user or
// was settled silently.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCodePageInfo();
    ResetTestReporter();
    ResetScriptSettings();
    g_OverwriteState = OverwriteState();
    g_Switches = CommandLineSwitches();
    // A password left in the store would be handed out by GetArchivePassword without a question,
    // so a later test could pass or fail on an earlier test's password.
    ForgetStoredPassword();
  }
  void TearDown() override {
    ForgetStoredPassword();
    g_Switches = CommandLineSwitches();
    g_CommandLineTail = "";
  }

  // TempDir ends with a path separator, so the name is appended directly.
  static std::string TempPath(const char* name) { return ::testing::TempDir() + name; }
  // Binary mode keeps CR LF and the byte order mark exactly as a case spells them. The temporary
  // stream closes at the end of the statement, so the file is complete before the code under test
  // opens it.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// A recognised switch is taken out of the tail together with its value: " -s -d /opt/app --log
// run.log" yields the folder and the log name and passes on only " -s". The silent switch stays
// because setup programs get it too.
TEST_F(CommandLineTest, SwitchesAndTheTailPassedOn) {
  // No --overwrite in the line.
  constexpr int NOT_GIVEN = -1;
  struct Case {
    const char* Tail;
    bool Slash;
    ModuleAction Action;
    const char* Folder;
    const char* Log;
    const char* PasswordFile;
    int Overwrite;
    const char* PassedOn;
  };
  // The Slash column decides whether "/" introduces a switch: "/?" asks for help when it is true
  // and is passed on untouched when it is false. Foreign words keep their blanks and quotes, while
  // the "--" marker itself is dropped. Help wins over another action instead of clashing with it.
  const Case cases[] = {
      {"", false, ACTION_INSTALL, "", "", "", NOT_GIVEN, ""},
      {" -s", false, ACTION_INSTALL, "", "", "", NOT_GIVEN, " -s"},
      {" -s -d /opt/app --log run.log", false, ACTION_INSTALL, "/opt/app", "run.log", "", NOT_GIVEN,
       " -s"},
      // Quotes group a value with blanks; the long forms take "=" as well.
      {" -d \"my apps\" --log=a.log --password-file pw.txt", false, ACTION_INSTALL, "my apps", "a.log", "pw.txt",
       NOT_GIVEN, ""},
      {" --overwrite=all x", false, ACTION_INSTALL, "", "", "", OVERWRITE_ALL, " x"},
      {" --OVERWRITE NONE", false, ACTION_INSTALL, "", "", "", OVERWRITE_NONE, ""},
      {" --overwrite=ask", false, ACTION_INSTALL, "", "", "", OVERWRITE_ASK, ""},
      {" --list", false, ACTION_LIST, "", "", "", NOT_GIVEN, ""},
      {" --test --password-file p", false, ACTION_TEST, "", "", "p", NOT_GIVEN, ""},
      {" --extract out", false, ACTION_EXTRACT, "out", "", "", NOT_GIVEN, ""},
      {" --help --list", false, ACTION_HELP, "", "", "", NOT_GIVEN, ""},
      // Other words are the setup program's, as written; after "--" nothing
      // is read.
      {" /x -y \"a b\"", false, ACTION_INSTALL, "", "", "", NOT_GIVEN, " /x -y \"a b\""},
      {" -- --log x -d", false, ACTION_INSTALL, "", "", "", NOT_GIVEN, " --log x -d"},
      // Where "/" can start a path it is no switch.
      {" /D=x /?", false, ACTION_INSTALL, "", "", "", NOT_GIVEN, " /D=x /?"},
      // The Windows forms, without regard to case.
      {" /d=\"C:\\My Apps\" /log=C:\\l.txt /PasswordFile=p /overwrite=all /S", true, ACTION_INSTALL,
       "C:\\My Apps", "C:\\l.txt", "p", OVERWRITE_ALL, " /S"},
      {" /?", true, ACTION_HELP, "", "", "", NOT_GIVEN, ""},
      {" /LIST /x", true, ACTION_LIST, "", "", "", NOT_GIVEN, " /x"},
      {" /EXTRACT=C:\\out", true, ACTION_EXTRACT, "C:\\out", "", "", NOT_GIVEN, ""},
  };
  for (const Case& c : cases) {
    // A fresh structure for each row keeps values of the previous line from showing through in
    // fields this line does not set.
    CommandLineSwitches out;
    ASSERT_TRUE(ParseSwitches(c.Tail, c.Slash, out)) << c.Tail << ": " << out.Problem;
    EXPECT_EQ(out.Action, c.Action) << c.Tail;
    EXPECT_STREQ(out.Folder, c.Folder) << c.Tail;
    EXPECT_STREQ(out.LogFile, c.Log) << c.Tail;
    EXPECT_STREQ(out.PasswordFile, c.PasswordFile) << c.Tail;
    // Folds the flag and the value into one column, so a row with NOT_GIVEN checks that the flag
    // is off.
    EXPECT_EQ(out.OverwriteGiven ? out.Overwrite : NOT_GIVEN, c.Overwrite) << c.Tail;
    EXPECT_STREQ(out.PassedOn, c.PassedOn) << c.Tail;
  }
}

// The message names the switch in the form used for that style, "--log" or "/LOG", and a conflict
// names both switches in the order they were given. -d and --extract exclude each other, as both
// fill Folder.
TEST_F(CommandLineTest, BadLinesSayWhy) {
  const struct {
    const char* Tail;
    bool Slash;
    const char* Problem;
  } cases[] = {
      {" --bogus", false, "Unknown switch --bogus"},
      {" -d", false, "The switch -d needs a value"},
      {" -d --log x", false, "The switch -d needs a value"},  // a switch is no folder
      {" -d \"\"", false, "The switch -d needs a value"},
      {" --log", false, "The switch --log needs a value"},
      {" /D", true, "The switch /D needs a value"},
      {" /LOG=", true, "The switch /LOG needs a value"},
      {" --overwrite=yes", false, "The switch --overwrite takes all, none or ask, not yes"},
      {" --list --test", false, "The switches --list and --test cannot be used together"},
      {" -d a --extract b", false, "The switches -d and --extract cannot be used together"},
  };
  for (const auto& c : cases) {
    CommandLineSwitches out;
    EXPECT_FALSE(ParseSwitches(c.Tail, c.Slash, out)) << c.Tail;
    EXPECT_STREQ(out.Problem, c.Problem) << c.Tail;
  }
}

TEST_F(CommandLineTest, SilentRunsAreUnattendedUnlessAskedToAsk) {
  ASSERT_TRUE(ReadSwitches(" -s --password-file secret.txt /x"));
  EXPECT_EQ(g_ScriptSettings.SilentMode, 1);
  EXPECT_TRUE(g_ErrorReporter.Unattended);
  // The password file's name is never handed on.
  EXPECT_STREQ(g_CommandLineTail, " -s /x");

  // Without this reset the 1 left by the first line would satisfy the next SilentMode check by
  // itself.
  ResetScriptSettings();
  ASSERT_TRUE(ReadSwitches(" -s --overwrite=ask"));
  EXPECT_EQ(g_ScriptSettings.SilentMode, 1);
  EXPECT_FALSE(g_ErrorReporter.Unattended);

  ResetScriptSettings();
  // The line is refused as a whole, so SilentMode stays 0, yet its -s still counts for how the
  // refusal is reported.
  EXPECT_FALSE(ReadSwitches(" -s --nonsense"));
  EXPECT_TRUE(g_ErrorReporter.Unattended);  // the refusal shows no box either
  EXPECT_EQ(g_ScriptSettings.SilentMode, 0);
}

TEST_F(CommandLineTest, SilentReplaceKeepsTheFileWithAWarning) {
  g_ErrorReporter.Unattended = true;
  char name[NAME_SIZE] = "docs\\a.txt";
  EXPECT_EQ(AskOverwrite(name, sizeof name, 5, 0, false), 'N');
  EXPECT_TRUE(g_TestFrontEnd.ReplaceQuestions.empty());
  EXPECT_EQ(g_ErrorReporter.ExitCode, EXITCODE_WARNING);
  EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 0);  // the run still counts as clean: Setup runs
  ASSERT_EQ(g_TestFrontEnd.Lines.size(), 1u);
  EXPECT_TRUE(g_TestFrontEnd.Lines[0].Highlight);
  EXPECT_NE(g_TestFrontEnd.Lines[0].Text.find("Kept the existing docs\\a.txt"), std::string::npos);

  // --overwrite=all is above the script's Overwrite=2, and asks nobody.
  ResetTestReporter();
  g_OverwriteState.NoToAll = true;
  g_Switches.OverwriteGiven = true;
  g_Switches.Overwrite = OVERWRITE_ALL;
  // Carries g_Switches into g_OverwriteState, so it has to run after both switch fields are set
  // and before the question.
  ApplyOverwriteSwitch();
  EXPECT_EQ(AskOverwrite(name, sizeof name, 5, 0, false), 'Y');
  EXPECT_EQ(g_ErrorReporter.ExitCode, EXITCODE_SUCCESS);

  // --overwrite=ask puts the question even where the script had answered.
  ResetTestReporter();
  g_OverwriteState.YesToAll = true;
  g_Switches.OverwriteGiven = true;
  g_Switches.Overwrite = OVERWRITE_ASK;
  ApplyOverwriteSwitch();
  // An empty queue means the question cannot be shown, so the button must be queued before
  // AskOverwrite runs.
  g_TestFrontEnd.ReplaceAnswers = {REPLACE_NO};
  EXPECT_EQ(AskOverwrite(name, sizeof name, 5, 0, false), 'N');
  // 'N' is also the answer of a silent run; the recorded question proves that this one came from
  // the dialog.
  EXPECT_EQ(g_TestFrontEnd.ReplaceQuestions.size(), 1u);
}

TEST_F(CommandLineTest, PasswordFileGivesItsFirstLine) {
  const std::string path = TempPath("ostrel-password.txt");
  const struct {
    std::string Bytes;
    bool Read;
    const char* Password;
  } cases[] = {
      {"s3cret\n", true, "s3cret"},
      {"\xEF\xBB\xBFwith bom\r\nsecond line\n", true, "with bom"},
      {"no line end", true, "no line end"},
      {"\nsecond", false, ""},  // an empty first line is no password
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // Each row must start without a password, or a row could be answered with the one loaded
    // before it.
    ForgetStoredPassword();
    WriteFile(path, c.Bytes);
    EXPECT_EQ(LoadPasswordFile(path.c_str()), c.Read) << c.Bytes;
    char password[CRYPT_PASSWORD_SIZE] = {};
    if (c.Read) {
      ASSERT_TRUE(GetArchivePassword("archive", password, sizeof password));
      EXPECT_STREQ(password, c.Password);
      // The password came from the store: asking the user would have raised this count.
      EXPECT_EQ(g_TestFrontEnd.PasswordQuestions, 0);
    }
  }
  std::remove(path.c_str());
  EXPECT_FALSE(LoadPasswordFile(TempPath("ostrel-no-such-file").c_str()));
}

TEST_F(CommandLineTest, SilentRunWithoutPasswordCancelsWithoutAsking) {
  g_ErrorReporter.Unattended = true;
  // Starts non-empty so that the check for a zero first byte proves the buffer is cleared on
  // refusal.
  char password[CRYPT_PASSWORD_SIZE] = "x";
  EXPECT_FALSE(AskEntryPassword("a.txt", password, sizeof password));
  EXPECT_EQ(password[0], 0);
  EXPECT_EQ(g_TestFrontEnd.PasswordQuestions, 0);
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_REQUESTED);
  // Stops the test here if no line was written, since the next check reads the first element.
  ASSERT_FALSE(g_TestFrontEnd.Lines.empty());
  EXPECT_NE(g_TestFrontEnd.Lines[0].Text.find("a.txt needs a password"), std::string::npos);
}

TEST_F(CommandLineTest, LogHoldsEveryLineAnswerAndTheExitCode) {
  const std::string path = TempPath("ostrel-run.log");
  ASSERT_TRUE(OpenRunLog(path.c_str()));
  LogInfoLine("Extracting %s", "docs\\a.txt");
  ReportError("CRC failed in %s", "b.txt");
  g_ErrorReporter.Unattended = true;
  char name[NAME_SIZE] = "c.txt";
  AskOverwrite(name, sizeof name, 1, 0, false);
  // The record takes the number passed here, and the file is read back only after the log is
  // closed.
  CloseRunLog(3);
  const std::string log = ReadFile(path);
  std::remove(path.c_str());
  const std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ";
  // The logged path uses the system's separator although the caller wrote a backslash. The four
  // characters in the source are two in the pattern, which match one backslash.
  const std::string separator = SystemPathSeparator() == '/' ? "/" : "\\\\";
  // Error and warning lines carry "! ", information and answers do not. The silent replace leaves
  // two records, the warning first and then the answer. The whole text must match, so an extra or
  // reordered record fails the test.
  const std::regex expected("^" + stamp + "Extracting docs" + separator + "a\\.txt\n" + stamp +
                            "! CRC failed in b\\.txt\n" + stamp + "! Kept the existing c\\.txt[^\n]*\n" + stamp +
                            "Replace c\\.txt: no \\(silent run\\)\n" + stamp + "Exit code 3\n$");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
  // Without a log nothing is written and nothing fails.
  LogInfoLine("after the log");
  CloseRunLog(0);
}

}  // namespace
