// Guards the error reporter: the exit-code priority rule, which lines reach
// the information pane and how, the progress percentage, the message table's
// texts, and the exit code the termination path ends with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/error_reporter.h"
#include "platform/sys_calls.h"
#include "tests/support/test_front_end.h"

namespace {

// Each test starts from ResetTestReporter, because the reporter and the recording front end are
// globals and the tests compare exact line counts, pump counts and exit codes. A line left over
// from an earlier test would shift every index into Lines.
class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTestReporter(); }
};

TEST_F(ErrorReporterTest, ExitCodePriority) {
  struct Case {
    int First, Second, Result;
  };
  // The larger number does not simply win: 3 replaces 9 and 6 replaces 8, yet 9 replaces 2. 255 is
  // taken over 0, but it does not displace 1 or 3, and once set it does not give way to 1 or 2.
  const Case cases[] = {
      {1, 2, 2}, {3, 2, 3}, {9, 3, 3}, {2, 1, 2}, {3, 255, 3}, {0, 255, 255}, {255, 1, 255},
      {1, 255, 1}, {5, 8, 8}, {8, 6, 6}, {2, 9, 9}, {0, 1, 1}, {255, 2, 255},
  };
  for (const Case& c : cases) {
    // The field is cleared directly for every pair, or the result of the pair before would take
    // part in the comparison.
    g_ErrorReporter.ExitCode = 0;
    SetExitCode(c.First);
    SetExitCode(c.Second);
    EXPECT_EQ(g_ErrorReporter.ExitCode, c.Result) << c.First << " then " << c.Second;
  }
  ResetExitCode();
  EXPECT_EQ(g_ErrorReporter.ExitCode, 0);
}

TEST_F(ErrorReporterTest, ErrorLinesAreHighlightedAndCounted) {
  // The name carries conversion sequences of its own. If the finished line were used as a format a
  // second time, "%s" would read an argument nobody passed.
  ReportError(LoadMessage(MSG_CRC_FAILED), "a%sb%d.txt");
  LogInfoLine(LoadMessage(MSG_EXTRACTING), "100%.txt");
  ASSERT_EQ(g_TestFrontEnd.Lines.size(), 2u);
  EXPECT_EQ(g_TestFrontEnd.Lines[0].Text, "CRC failed in a%sb%d.txt");  // a "%" in a name stays
  EXPECT_TRUE(g_TestFrontEnd.Lines[0].Highlight);
  EXPECT_EQ(g_TestFrontEnd.Lines[1].Text, "Extracting 100%.txt");
  EXPECT_FALSE(g_TestFrontEnd.Lines[1].Highlight);
  // Two lines were shown but one is counted, since the information line leaves the counter alone.
  EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 1);
  EXPECT_TRUE(g_ErrorReporter.InfoPaneInUse);
}

TEST_F(ErrorReporterTest, CancelSilencesErrorsAndEmptyMessagesShowNothing) {
  ReportError(LoadMessage(122));  // an id without text
  EXPECT_TRUE(g_TestFrontEnd.Lines.empty());
  LogErrorLine(nullptr);  // only counts
  // A count of 1 after both calls means that the report with an empty text added nothing.
  EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 1);
  EXPECT_TRUE(g_TestFrontEnd.Lines.empty());

  g_ErrorReporter.CancelState = CANCEL_REQUESTED;
  ReportError(LoadMessage(MSG_CRC_FAILED), "x");
  EXPECT_TRUE(g_TestFrontEnd.Lines.empty());
  // The count has not moved, so a report made after the cancel is dropped before counting, not
  // merely hidden.
  EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 1);
  EXPECT_FALSE(ShowFileProgress("y", false));  // the run stops on the cancel
}

TEST_F(ErrorReporterTest, FileProgressLines) {
  EXPECT_TRUE(ShowFileProgress("dir\\a.txt", false));
  EXPECT_TRUE(ShowFileProgress("b.txt", true));
  ASSERT_EQ(g_TestFrontEnd.Lines.size(), 2u);
  EXPECT_EQ(g_TestFrontEnd.Lines[0].Text, "Extracting dir\\a.txt");
  EXPECT_EQ(g_TestFrontEnd.Lines[1].Text, "Skipping b.txt");
  EXPECT_EQ(g_TestFrontEnd.Pumps, 2);
}

TEST_F(ErrorReporterTest, LongLinesAreCutAt1023Characters) {
  // The 3000 letters pass the limit on their own, so the expected length does not depend on the
  // message text around the name.
  const std::string name(3000, 'n');
  ReportError(LoadMessage(MSG_CANNOT_OPEN), name.c_str());
  ASSERT_EQ(g_TestFrontEnd.Lines.size(), 1u);
  EXPECT_EQ(g_TestFrontEnd.Lines[0].Text.size(), 1023u);
}

// The total comes first and the amount done second. A total of 0 gives 0 instead of a division by
// zero, 150 of 100 is held at 100, and 2 of 3 is cut down to 66. The byte counts near six billion
// do not fit 32 bits.
TEST_F(ErrorReporterTest, ProgressPercent) {
  EXPECT_EQ(ProgressPercent(0, 10), 0);
  EXPECT_EQ(ProgressPercent(100, 150), 100);
  EXPECT_EQ(ProgressPercent(6000000000ull, 3000000000ull), 50);
  EXPECT_EQ(ProgressPercent(3, 2), 66);
  SetProgress(200, 50);
  EXPECT_EQ(g_TestFrontEnd.LastPercent, 25);
}

TEST_F(ErrorReporterTest, MessageTexts) {
  EXPECT_STREQ(LoadMessage(MSG_FILE_HEADER_CORRUPT), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadMessage(MSG_ERRORS_SUMMARY),
               "Errors encountered while performing the operation\nLook at the information window for more details");
  EXPECT_STREQ(LoadMessage(MSG_DEFAULT_TEXT_4), "manually.</lI><br><br>");
  EXPECT_STREQ(LoadMessage(149), "");
  EXPECT_STREQ(LoadMessage(99), "");
}

TEST_F(ErrorReporterTest, LoadMessageKeepsEightTexts) {
  const char* first = LoadMessage(MSG_BYTES);
  // A returned text survives seven further calls; code that needs it for longer has to copy it.
  for (int i = 0; i < 7; i++) LoadMessage(MSG_CLOSE);
  EXPECT_STREQ(first, "bytes");
  LoadMessage(MSG_CLOSE);  // the ninth call reuses the first buffer
  EXPECT_STREQ(first, "Close");
}

TEST_F(ErrorReporterTest, RetryAskKeepsTheSystemError) {
  SetLastSystemError(SYSERR_DISK_FULL);
  // The single prepared answer goes to the first question, and the two questions after it get
  // false. The error set above must outlast all three.
  g_TestFrontEnd.RetryAnswers = {true};
  EXPECT_TRUE(AskRetryWrite("f"));
  EXPECT_FALSE(AskRetryWrite("f"));
  EXPECT_FALSE(AskRetryRead("f"));
  EXPECT_EQ(LastSystemError(), static_cast<uint32_t>(SYSERR_DISK_FULL));
}

using ErrorReporterDeathTest = ErrorReporterTest;

// EXPECT_EXIT runs its block in a child process, so neither the exit nor the recorded code reaches
// the other tests. The code passed to TerminateWithCode wins over the one recorded before it.
TEST_F(ErrorReporterDeathTest, TerminationEndsWithTheCodeGiven) {
  EXPECT_EXIT(
      {
        SetExitCode(EXITCODE_CRC);
        TerminateWithCode(EXITCODE_FATAL);
      },
      ::testing::ExitedWithCode(EXITCODE_FATAL), "");
  EXPECT_EXIT(
      {
        SetExitCode(EXITCODE_CRC);
        TerminateWithCode(EXITCODE_MEMORY);
      },
      ::testing::ExitedWithCode(EXITCODE_MEMORY), "");
  // The last argument is a pattern for the child's standard error; the empty ones above accept any
  // output.
  EXPECT_EXIT(ReportMemoryError(), ::testing::ExitedWithCode(EXITCODE_MEMORY), "Not enough memory");
}

}  // namespace
