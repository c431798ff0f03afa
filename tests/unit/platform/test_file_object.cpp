// Guards the file object: positions and lengths, the retry of a failed
// write, what becomes of unfinished output, the open-file table that the
// termination path empties, and the failure paths that end the process
// with their message and exit code and leave no partial file behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "report/error_reporter.h"
#include "platform/file_object.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"

namespace {

class FileObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTestReporter(); }
  TempFolder Folder;
};

TEST_F(FileObjectTest, SeeksLengthsAndEndOfFile) {
  ASSERT_TRUE(WriteWholeFile(Folder / "f", std::string(100, 'x')));
  FileObject file;
  ASSERT_TRUE(file.Open((Folder / "f").c_str(), nullptr));
  EXPECT_EQ(file.GetLength(), 100u);
  EXPECT_EQ(file.GetPosition(), 0u);  // GetLength leaves the position alone
  ASSERT_TRUE(file.Seek(-16, FILE_END));
  EXPECT_EQ(file.GetPosition(), 84u);
  ASSERT_TRUE(file.Seek(-4, FILE_CURRENT));
  EXPECT_EQ(file.GetPosition(), 80u);
  char buffer[64];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 20);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);  // end of file is 0, not -1
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.TrySeek(5, FILE_BEGIN));  // a closed object ignores seeks
}

TEST_F(FileObjectTest, ReadAheadAgreesWithPlainReading) {
  // The same reads, seeks and position queries on a file read through the
  // buffer and on one read without it, in a fixed random order: every
  // answer and every byte must agree, within the buffer and beyond it.
  std::string content(300000, 0);
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>(i * 131 + (i >> 9));
  ASSERT_TRUE(WriteWholeFile(Folder / "f", content));
  FileObject plain, ahead;
  ahead.ReadAhead = true;
  ASSERT_TRUE(plain.Open((Folder / "f").c_str(), nullptr));
  ASSERT_TRUE(ahead.Open((Folder / "f").c_str(), nullptr));
  std::mt19937 random(7);
  std::vector<char> a(200000), b(200000);
  for (int step = 0; step < 3000; step++) {
    SCOPED_TRACE(step);
    const uint32_t what = random() % 8;
    if (what < 4) {
      const uint32_t sizes[] = {7, 36, 4096, 70000};
      const uint32_t n = sizes[what] + random() % 64;
      ASSERT_EQ(ahead.Read(a.data(), n), plain.Read(b.data(), n));
      ASSERT_EQ(0, std::memcmp(a.data(), b.data(), n));
    } else if (what < 7) {
      // Targets inside the file (a seek before its start ends the process).
      const int methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
      const int method = methods[what - 4];
      const int64_t target = int64_t(random() % 300000);
      const int64_t offset = method == FILE_BEGIN     ? target
                             : method == FILE_CURRENT ? target - int64_t(plain.GetPosition())
                                                      : target - 300000;
      ASSERT_EQ(ahead.Seek(offset, method), plain.Seek(offset, method));
    } else {
      ASSERT_EQ(ahead.GetLength(), plain.GetLength());
    }
    ASSERT_EQ(ahead.GetPosition(), plain.GetPosition());
  }
}

TEST_F(FileObjectTest, ReadAheadSavesSystemCallsAndKeepsWritesInPlace) {
  ASSERT_TRUE(WriteWholeFile(Folder / "f", std::string(200000, 'x')));
  FileObject file;
  file.ReadAhead = true;
  ASSERT_TRUE(file.Open((Folder / "f").c_str(), nullptr, true));
  // Headers of 7 and 36 bytes with a seek over 100 bytes of data each:
  // one system read per buffer's worth, no seek at all (one kind of call
  // is counted at a time).
  for (const SysCallKind kind : {SysCallKind::Read, SysCallKind::Seek}) {
    FaultInjection counted(kind, 1000000, SYSERR_DISK_FULL);
    char header[36];
    for (int i = 0; i < 200; i++) {
      ASSERT_EQ(file.Read(header, 7), 7);
      ASSERT_EQ(file.Read(header, 36), 36);
      ASSERT_TRUE(file.Seek(int64_t(file.GetPosition()) + 100, FILE_BEGIN));
    }
    EXPECT_EQ(counted.Calls(), kind == SysCallKind::Read ? 1 : 0);
  }
  EXPECT_EQ(file.GetPosition(), 400u * 143);
  // A write lands where the reader stands, not where the system read to.
  file.Write("ab", 2);
  EXPECT_EQ(file.GetPosition(), 400u * 143 + 2);
  char next = 0;
  ASSERT_EQ(file.Read(&next, 1), 1);
  EXPECT_EQ(next, 'x');
  ASSERT_TRUE(file.Close());
  std::string written;
  ASSERT_TRUE(ReadWholeFile(Folder / "f", written));
  EXPECT_EQ(written.substr(400 * 143 - 1, 4), "xabx");
  EXPECT_EQ(written.size(), 200000u);
}

TEST_F(FileObjectTest, WriteOfNothingMakesNoCall) {
  FileObject file;
  ASSERT_TRUE(file.Create((Folder / "out").c_str(), nullptr));
  FaultInjection fault(SysCallKind::Write, 1, SYSERR_DISK_FULL);
  file.Write("", 0);
  EXPECT_EQ(fault.Calls(), 0);
  file.Close();
}

TEST_F(FileObjectTest, RetriedWriteTakesBackThePartThatWentOut) {
  std::string block(10000, 0);
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 7);
  FileObject file;
  ASSERT_TRUE(file.Create((Folder / "out").c_str(), nullptr));
  g_TestFrontEnd.RetryAnswers = {true};
  {
    FaultInjection fault(SysCallKind::Write, 1, SYSERR_DISK_FULL, 4096);
    file.Write(block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(fault.Calls(), 2);
  }
  EXPECT_EQ(g_TestFrontEnd.RetryQuestions, 1);
  ASSERT_TRUE(file.Close());
  std::string written;
  ASSERT_TRUE(ReadWholeFile(Folder / "out", written));
  EXPECT_EQ(written, block);
}

TEST_F(FileObjectTest, UnfinishedOutputIsDeletedUnlessKept) {
  {
    FileObject file;
    ASSERT_TRUE(file.Create((Folder / "gone").c_str(), nullptr));
    file.Write("abc", 3);
  }
  EXPECT_FALSE(PathExists(Folder / "gone"));
  {
    FileObject file;
    ASSERT_TRUE(file.Create((Folder / "kept").c_str(), nullptr));
    file.DeleteUnfinished = false;
    file.Write("abc", 3);
    file.Close();  // the test closes what a process end would release
  }
  EXPECT_TRUE(PathExists(Folder / "kept"));
}

TEST_F(FileObjectTest, CloseAllFilesClosesReadersAndDeletesUnfinishedOutput) {
  ASSERT_TRUE(WriteWholeFile(Folder / "input", "data"));
  FileObject input, unfinished, finished;
  ASSERT_TRUE(input.Open((Folder / "input").c_str(), nullptr));
  ASSERT_TRUE(unfinished.Create((Folder / "unfinished").c_str(), nullptr));
  ASSERT_TRUE(finished.Create((Folder / "finished").c_str(), nullptr));
  finished.Write("done", 4);
  ASSERT_TRUE(finished.Close());

  EXPECT_TRUE(CloseAllFiles());
  EXPECT_FALSE(input.IsOpen());
  EXPECT_FALSE(unfinished.IsOpen());
  EXPECT_FALSE(PathExists(Folder / "unfinished"));
  EXPECT_TRUE(PathExists(Folder / "input"));
  EXPECT_TRUE(PathExists(Folder / "finished"));
  for (FileObject* slot : g_OpenFileTable) EXPECT_EQ(slot, nullptr);
}

TEST_F(FileObjectTest, PositionGuardSkipsAFileClosedMeanwhile) {
  ASSERT_TRUE(WriteWholeFile(Folder / "a", std::string(50, 'a')));
  FileObject file;
  ASSERT_TRUE(file.Open((Folder / "a").c_str(), nullptr));
  file.Seek(10, FILE_BEGIN);
  {
    PositionGuard guard(file);
    file.Seek(30, FILE_BEGIN);
  }
  EXPECT_EQ(file.GetPosition(), 10u);
  {
    PositionGuard guard(file);
    file.Close();
    ASSERT_TRUE(file.Open((Folder / "a").c_str(), nullptr));  // as on the next volume
    file.Seek(20, FILE_BEGIN);
  }
  EXPECT_EQ(file.GetPosition(), 20u);
}

TEST_F(FileObjectTest, RefusedLargePipeReadIsAskedOnceMoreFor20000Bytes) {
  ASSERT_TRUE(WriteWholeFile(Folder / "p", std::string(40000, 'p')));
  FileObject file;
  ASSERT_TRUE(file.Open((Folder / "p").c_str(), nullptr));
  static char buffer[30000];
  FaultInjection fault(SysCallKind::Read, 1, SYSERR_GENERIC);
  FaultInjection::ReportPipes(true);
  EXPECT_EQ(file.TryRead(buffer, sizeof buffer), 20000);
  EXPECT_EQ(fault.Calls(), 2);
}

TEST_F(FileObjectTest, CreateFailureRecordsExitCodeAndReportsTheName) {
  FaultInjection fault(SysCallKind::Open, 1, SYSERR_ACCESS_DENIED);
  FileObject file;
  EXPECT_FALSE(file.CreateOrReport((Folder / "c%d.txt").c_str(), nullptr));
  EXPECT_EQ(g_ErrorReporter.ExitCode, EXITCODE_CREATE);
  ASSERT_EQ(g_TestFrontEnd.Lines.size(), 1u);
  EXPECT_EQ(g_TestFrontEnd.Lines[0].Text, "Cannot create " + (Folder / "c%d.txt"));
  EXPECT_TRUE(g_TestFrontEnd.Lines[0].Highlight);
  EXPECT_FALSE(PathExists(Folder / "c%d.txt"));
}

// The machine failures end the process: each runs in a child process that
// must exit with the code and show the message, and the output is gone.
using FileObjectDeathTest = FileObjectTest;

TEST_F(FileObjectDeathTest, DiskFullWriteAnsweredWithCancelEndsWithWriteError) {
  const std::string name = Folder / "full.bin";
  EXPECT_EXIT(
      {
        FileObject file;
        file.Create(name.c_str(), nullptr);
        FaultInjection fault(SysCallKind::Write, 1, SYSERR_DISK_FULL, 100);
        file.Write(std::string(1000, 'z').data(), 1000);
      },
      ::testing::ExitedWithCode(EXITCODE_WRITE), "Write error in the file .*full\\.bin\\. Probably the disk is full");
  EXPECT_FALSE(PathExists(name));
}

TEST_F(FileObjectDeathTest, FailingCloseEndsWithFatalAndRemovesTheOutput) {
  const std::string name = Folder / "closing.bin";
  EXPECT_EXIT(
      {
        FileObject file;
        file.Create(name.c_str(), nullptr);
        file.Write("abc", 3);
        FaultInjection fault(SysCallKind::Close, 1, SYSERR_DISK_FULL);
        file.Close();
      },
      ::testing::ExitedWithCode(EXITCODE_FATAL), "File close error");
  EXPECT_FALSE(PathExists(name));
}

TEST_F(FileObjectDeathTest, FailingReadEndsWithFatal) {
  ASSERT_TRUE(WriteWholeFile(Folder / "r", "data"));
  const std::string name = Folder / "r";
  EXPECT_EXIT(
      {
        FileObject file;
        file.Open(name.c_str(), nullptr);
        FaultInjection fault(SysCallKind::Read, 1, SYSERR_GENERIC);
        char buffer[4];
        file.Read(buffer, 4);
      },
      ::testing::ExitedWithCode(EXITCODE_FATAL), "Read error in the file .*r");
}

}  // namespace
