// Guards what an extraction leaves on disk when something goes wrong: a
// file being written is private and never looks complete before it is,
// and a sweep of failing system calls (the Nth create, write, close,
// rename, attribute change, deletion, folder creation, for every N until
// nothing more is injected) over one small tree (a folder, a read-only
// file, a solid pair) ends each run with one of the run's own messages and
// exit codes and never leaves a partial file. Each run of the sweep is a
// child process, since a failed write or close ends the process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "extract/overwrite_prompt.h"
#include "platform/sys_calls.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/kiv_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- A file being written ----

struct WriteWatch {
  bool Seen = false;
  mode_t Mode = 0;
  off_t Size = -1;
};
WriteWatch g_Watch;

// At the output's first write: how it stands on disk at that moment.
bool WatchingWrite(OsHandle handle, const void* data, uint32_t count, uint32_t* done) {
  struct stat info;
  if (!g_Watch.Seen && fstat(handle, &info) == 0 && S_ISREG(info.st_mode)) {
    g_Watch = {true, info.st_mode & 07777, info.st_size};
  }
  return SYSCALLS_DEFAULT.Write(handle, data, count, done);
}

class WriteSafetyTest : public DestinationTest {
 protected:
  void SetUp() override {
    DestinationTest::SetUp();
    SavedMask = umask(022);
  }
  void TearDown() override {
    g_SysCalls = SYSCALLS_DEFAULT;
    umask(SavedMask);
    DestinationTest::TearDown();
  }
  mode_t SavedMask = 0;
};

// A 0644 entry of 2 MB (large enough to have room reserved for it): while
// its bytes go out it is readable by its owner only and has only the size
// of what was written, so that a crash never leaves a file of full size
// with a tail of zeros; at the end it has its own mode and its full size.
TEST_F(WriteSafetyTest, AFileBeingWrittenIsPrivateAndNotOfFullSize) {
  KivWriter writer;
  writer.Marker();
  writer.Archive(KivArchiveBlock());
  KivEntryBlock entry = KivStoredFile("big.bin", std::string(2 << 20, 'x'));
  entry.HostSystem = HOST_UNIX;
  entry.Attributes = 0100644;
  writer.Entry(entry);
  writer.End(KivEndBlock());
  const std::string archive = Folder / "archive.kiv";
  ASSERT_TRUE(writer.Save(archive));
  g_Watch = WriteWatch();
  g_SysCalls.Write = WatchingWrite;
  EXPECT_EQ(ExtractAll(archive), EXITCODE_SUCCESS);
  ASSERT_TRUE(g_Watch.Seen);
  EXPECT_EQ(g_Watch.Mode, 0600u);
  EXPECT_EQ(g_Watch.Size, 0);
  struct stat info;
  ASSERT_EQ(stat("big.bin", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_size, 2 << 20);
}

// ---- The fault sweep ----

struct Outcome {
  int Code = -1;
  int Calls = 0;
  std::vector<std::string> Errors;
};

std::string g_ReportPath;
FaultInjection* g_Fault = nullptr;

// The child's account of its run, for the parent: the calls of the armed
// kind, then each error line.
void WriteReport(int code) {
  std::ofstream out(g_ReportPath);
  out << code << '\n' << (g_Fault != nullptr ? g_Fault->Calls() : 0) << '\n';
  for (const PaneLine& line : g_TestFrontEnd.Lines)
    if (line.Highlight) out << line.Text << '\n';
}

Outcome RunWithFault(const fs::path& folder, const std::string& archive, SysCallKind kind, int nth, bool replace) {
  g_ReportPath = (folder / "report.txt").string();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir((folder / "dest").c_str()) != 0) _exit(100);
    ResetTestReporter();
    g_OverwriteState.YesToAll = replace;
    g_TestFrontEnd.BeforeExit = WriteReport;
    FaultInjection fault(kind, nth, kind == SysCallKind::Write ? SYSERR_DISK_FULL : SYSERR_ACCESS_DENIED);
    g_Fault = &fault;
    FrontEndExitProcess(ExtractAll(archive));
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  std::ifstream in(g_ReportPath);
  std::string line;
  if (!WIFEXITED(status) || !std::getline(in, line)) return outcome;  // a crash: Code stays -1
  outcome.Code = std::stoi(line);
  std::getline(in, line);
  outcome.Calls = std::stoi(line);
  while (std::getline(in, line)) outcome.Errors.push_back(line);
  return outcome;
}

class FaultSweepTest : public ::testing::Test {
 protected:
  // The tree as it must be: each file with its bytes.
  std::map<std::string, std::string> Extracted(const fs::path& dest) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dest))
      if (!entry.is_directory()) files[fs::relative(entry.path(), dest).generic_string()] = ReadAll(entry.path());
    return files;
  }
  void Clean(const fs::path& dest) {
    fs::permissions(dest, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(dest))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dest);
    fs::create_directory(dest);
  }
  TempFolder Folder;
};

TEST_F(FaultSweepTest, EveryFailingCallEndsWithTheRunsMessageAndNoPartialFile) {
  const std::string archive = std::string(OSTREL_TEST_DATA) + "/fault_tree.kiv";
  const fs::path dest = Folder / "dest";
  fs::create_directory(dest);
  // The tree without faults, and once more over itself with every file
  // replaced: the second run deletes what it replaces.
  ASSERT_EQ(RunWithFault(Folder.Path(), archive, SysCallKind::Rename, 1000000, false).Code, EXITCODE_SUCCESS);
  const std::map<std::string, std::string> tree = Extracted(dest);
  ASSERT_EQ(tree.size(), 3u);
  ASSERT_TRUE(fs::is_directory(dest / "docs"));
  EXPECT_EQ(fs::status(dest / "docs/readme.txt").permissions() & fs::perms::owner_write, fs::perms::none);

  const SysCallKind kinds[] = {SysCallKind::Open,    SysCallKind::Write,  SysCallKind::Close,  SysCallKind::Rename,
                               SysCallKind::SetAttr, SysCallKind::Delete, SysCallKind::MakeDir};
  int injected = 0;
  for (const bool replace : {false, true}) {
    for (const SysCallKind kind : kinds) {
      for (int nth = 1;; nth++) {
        Clean(dest);
        if (replace) {
          ASSERT_EQ(RunWithFault(Folder.Path(), archive, kind, 1000000, false).Code, EXITCODE_SUCCESS);
        }
        const Outcome outcome = RunWithFault(Folder.Path(), archive, kind, nth, replace);
        const std::string what = "kind " + std::to_string(static_cast<int>(kind)) + " call " + std::to_string(nth) +
                                 (replace ? " over an install" : "");
        ASSERT_NE(outcome.Code, -1) << what << ": the run crashed";
        if (outcome.Calls < nth) break;  // nothing was injected: done with this kind
        injected++;
        ExpectEndOfFaultedRun(what, outcome.Code, outcome.Errors);
        // Whatever stands is whole: no partial file, no file of another name.
        for (const auto& [name, bytes] : Extracted(dest)) {
          const auto expected = tree.find(name);
          ASSERT_NE(expected, tree.end()) << what << ": stray file " << name;
          EXPECT_EQ(bytes.size(), expected->second.size()) << what << ": partial " << name;
          EXPECT_TRUE(bytes == expected->second) << what << ": damaged " << name;
        }
      }
    }
  }
  std::printf("fault sweep: %d injected failures\n", injected);
  EXPECT_GT(injected, 20);
}

}  // namespace
