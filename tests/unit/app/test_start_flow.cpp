// Guards the start dialog's window-free rules: which command lines select
// silent mode and what tail the setup programs get, the default start text,
// how Install, Cancel and Close move the dialog between its states and
// what exit code and exit phase each path ends with, and which summary a
// run with errors shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/error_reporter.h"
#include "app/html_text.h"
#include "app/start_flow.h"
#include "platform/charset.h"
#include "tests/support/test_front_end.h"

namespace {

class StartFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCodePageInfo();
    ResetTestReporter();
  }

  // One error line with its code, as the extraction run reports a file.
  static void ReportRunError(int code) {
    g_ErrorReporter.ErrorLineCount++;
    SetExitCode(code);
  }
};

TEST_F(StartFlowTest, CommandLineTailAndSilentSwitch) {
  struct Case {
    const char* CommandLine;
    const char* Tail;
    bool Silent;
  };
  const Case cases[] = {
      {"setup.exe -s", " -s", true},
      {"setup.exe /S", " /S", true},
      {"setup.exe /s", " /s", true},
      {"setup.exe -sx", " -sx", false},  // another letter follows
      {"setup.exe /sa", " /sa", false},
      {"setup.exe \"-s\"", " \"-s\"", false},  // inside quotes
      {"setup.exe \"a -s b\"", " \"a -s b\"", false},
      {"setup.exe \"a b\" -s", " \"a b\" -s", true},  // after a closed quote
      {"setup.exe a-s", " a-s", false},               // "-s" glued to a word
      {"setup.exe a/s", " a/s", true},                // "/s" glued to a word
      {"setup.exe -s\"", " -s\"", false},
      {"setup.exe -x -S", " -x -S", true},
      {"setup.exe/s", "/s", true},  // the tail starts at the "/"
      {"\"C:\\My Apps\\setup.exe\" -s", " -s", true},
      {"\"C:\\My Apps\\set/up.exe\" /x", " /x", false},  // "/" inside the quoted name is the name's
      {"\"C:\\a b\\setup.exe\"/s", "/s", true},
      {"\"C:\\unterminated -s", "", false},  // no closing quote: no tail at all
      {"setup.exe", "", false},
      {"setup.exe    ", "", false},  // only blanks: empty
      {"", "", false},
  };
  for (const Case& c : cases) {
    const char* tail = CommandLineTailOf(c.CommandLine);
    EXPECT_STREQ(tail, c.Tail) << c.CommandLine;
    EXPECT_EQ(HasSilentSwitch(tail), c.Silent) << c.CommandLine;
  }
  // The tail is the command line's own text, handed on unchanged.
  const char* line = "prog.exe /D=C:\\x -s";
  EXPECT_EQ(CommandLineTailOf(line), line + 8);
}

TEST_F(StartFlowTest, DefaultTextIsTheSixPiecesEachAfterABlank) {
  char text[1024];
  BuildDefaultStartText(text, sizeof text);
  std::string expected;
  for (int id = MSG_DEFAULT_TEXT_FIRST; id <= MSG_DEFAULT_TEXT_LAST; id++) expected += std::string(" ") + LoadMessage(id);
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(LooksLikeHtml(text));
  // Its plain version, as the console and the viewer's fallback show it.
  char* plain = PlainTextVersion(text);
  EXPECT_NE(std::strstr(plain, "Press Install button to start extraction."), nullptr) << plain;
  EXPECT_EQ(std::strchr(plain, '<'), nullptr) << plain;
  std::free(plain);

  // A small buffer takes whole pieces only, and stays terminated.
  char small[80];
  BuildDefaultStartText(small, sizeof small);
  EXPECT_EQ(small, std::string(" ") + LoadMessage(MSG_DEFAULT_TEXT_FIRST));
}

TEST_F(StartFlowTest, SummaryByExitCode) {
  const struct {
    int ExitCode, Message;
  } cases[] = {
      {EXITCODE_CREATE, MSG_FILES_NOT_CREATED}, {EXITCODE_CRC, MSG_FILES_CORRUPT},
      {EXITCODE_WARNING, MSG_ERRORS_SUMMARY},   {EXITCODE_FATAL, MSG_ERRORS_SUMMARY},
      {EXITCODE_WRITE, MSG_ERRORS_SUMMARY},     {EXITCODE_USER_BREAK, MSG_ERRORS_SUMMARY},
      {EXITCODE_SUCCESS, MSG_ERRORS_SUMMARY},
  };
  for (const auto& c : cases) EXPECT_EQ(SummaryMessageId(c.ExitCode), c.Message) << c.ExitCode;
}

TEST_F(StartFlowTest, CancelWhileWaiting) {
  EXPECT_TRUE(OnCancelCommand());
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_DIALOG_DONE);
  EXPECT_FALSE(ShouldRunExitPhase());
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_USER_BREAK);
}

TEST_F(StartFlowTest, CleanRunClosesAndRunsTheExitPhase) {
  ASSERT_EQ(OnInstallCommand(), INSTALL_START_RUN);
  BeginExtractionRun();
  EXPECT_EQ(OnInstallCommand(), INSTALL_IGNORE);  // no second run inside the first
  EXPECT_FALSE(FinishExtractionRun());            // the dialog ends
  EXPECT_FALSE(g_ErrorReporter.ExtractionRunning);
  EXPECT_FALSE(g_ErrorReporter.ExtractionFinished);
  EXPECT_TRUE(ShouldRunExitPhase());
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_SUCCESS);
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_DIALOG_DONE);
}

TEST_F(StartFlowTest, CancelDuringAnErrorFreeRunEndsTheDialog) {
  ASSERT_EQ(OnInstallCommand(), INSTALL_START_RUN);
  BeginExtractionRun();
  EXPECT_TRUE(OnCancelCommand());
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_DIALOG_DONE);
  EXPECT_FALSE(FinishExtractionRun());
  EXPECT_FALSE(ShouldRunExitPhase());
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_USER_BREAK);
}

TEST_F(StartFlowTest, CancelDuringARunWithErrorsOnlyStopsIt) {
  ASSERT_EQ(OnInstallCommand(), INSTALL_START_RUN);
  BeginExtractionRun();
  ReportRunError(EXITCODE_CRC);
  EXPECT_FALSE(OnCancelCommand());  // the dialog stays to show the errors
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_REQUESTED);
  EXPECT_TRUE(FinishExtractionRun());  // Finished, with "Close"
  EXPECT_TRUE(g_ErrorReporter.ExtractionFinished);
  EXPECT_EQ(OnInstallCommand(), INSTALL_CLOSE_DIALOG);
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_REQUESTED);  // Close leaves it
  EXPECT_FALSE(ShouldRunExitPhase());
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_CRC);  // 3 then 255 stays 3
}

TEST_F(StartFlowTest, FinishedDialogClosedOrCancelled) {
  for (const bool byCancel : {false, true}) {
    ResetTestReporter();
    ASSERT_EQ(OnInstallCommand(), INSTALL_START_RUN);
    BeginExtractionRun();
    ReportRunError(EXITCODE_CREATE);
    ASSERT_TRUE(FinishExtractionRun());
    if (byCancel) {
      EXPECT_TRUE(OnCancelCommand());
      EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_DIALOG_DONE);
    } else {
      EXPECT_EQ(OnInstallCommand(), INSTALL_CLOSE_DIALOG);
      EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_RUNNING);
    }
    EXPECT_FALSE(ShouldRunExitPhase()) << byCancel;
    EXPECT_EQ(FinishProgramExitCode(), EXITCODE_CREATE) << byCancel;
  }
}

TEST_F(StartFlowTest, CloseWhileTerminatingReleasesTheWait) {
  ASSERT_EQ(OnInstallCommand(), INSTALL_START_RUN);
  BeginExtractionRun();
  // What TerminateWithCode sets before it waits for the user.
  g_ErrorReporter.ExtractionFinished = true;
  g_ErrorReporter.ExtractionRunning = false;
  g_ErrorReporter.TerminateRequested = true;
  EXPECT_EQ(OnInstallCommand(), INSTALL_CLOSE_DIALOG);
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_DIALOG_DONE);

  // Cancel releases it just the same: the run is no longer running.
  g_ErrorReporter.CancelState = CANCEL_RUNNING;
  EXPECT_TRUE(OnCancelCommand());
  EXPECT_EQ(g_ErrorReporter.CancelState, CANCEL_DIALOG_DONE);
}

TEST_F(StartFlowTest, DestinationNotAccessibleEndsWithWarning) {
  // EnterDestination's failure: counted without a line, EXITCODE_WARNING;
  // the dialog ends without a run and without the exit phase.
  ASSERT_EQ(OnInstallCommand(), INSTALL_START_RUN);
  SetExitCode(EXITCODE_WARNING);
  LogErrorLine(nullptr);
  EXPECT_FALSE(ShouldRunExitPhase());
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_WARNING);
}

TEST_F(StartFlowTest, DeclinedLicenceEndsWithUserBreak) {
  g_ErrorReporter.CancelState = CANCEL_REQUESTED;  // what Decline sets
  EXPECT_FALSE(ShouldRunExitPhase());
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_USER_BREAK);
}

}  // namespace
