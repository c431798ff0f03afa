// The Windows back end under a sweep of failing system calls: the Nth call
// of the system-call table, whatever its kind, fails, for N = 1, 2, ...
// until a run makes fewer calls than N, over one extraction of a small tree
// (a folder, a read-only file, a solid pair). It runs once in temporary
// mode, as an installer that unpacks into a folder of its own and deletes
// it at its end, and once over an earlier install with every file
// replaced. Each run must end with one of the run's own messages and exit
// codes and must not crash; no file may stand at a final name with less
// or other than its bytes; nothing outside the run's folder may change;
// and the temporary folder must be gone at the end, however the run ended.
// Each run is a child process, since a failed write or close ends the
// process: this executable started again on the child's test alone.
#include "platform/win32/win32_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "extract/overwrite_prompt.h"
#include "platform/crc32.h"
#include "platform/sys_calls.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "sfx/script_settings.h"
#include "sfx/setup_program.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"

namespace fs = std::filesystem;

namespace {

constexpr char CHILD_SWITCH[] = "--sweep-child=";
constexpr DWORD CHILD_TIME_LIMIT_MS = 120000;

enum class SweepMode { TempMode, OverAnInstall };

// Each file below folder, relative to it with "/", as its size and CRC.
using Tree = std::map<std::string, std::string>;

Tree ListTree(const fs::path& folder) {
  Tree files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory()) {
      files[fs::relative(it->path(), folder).generic_string() + "/"] = "folder";
      continue;
    }
    std::string bytes;
    ReadWholeFile(it->path().string(), bytes);
    char summary[40];
    std::snprintf(summary, sizeof summary, "%zu %08x", bytes.size(),
                  ~Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()));
    files[fs::relative(it->path(), folder).generic_string()] = summary;
  }
  return files;
}

// ---- The child: one run with one failing call ----

struct ChildState {
  std::string Report;
  FaultInjection* Fault = nullptr;
  bool Listed = false;
  Tree TempTree;  // the temporary folder just before it was deleted
};
ChildState g_Child;

// The end of temporary mode, as the module has it, with a look at what the
// run left in the folder first.
void ListThenDeleteTempFolder() {
  if (!g_Child.Listed) {
    g_Child.Listed = true;
    char current[MAX_PATH];
    if (GetCurrentDirectoryA(sizeof current, current) != 0) g_Child.TempTree = ListTree(current);
  }
  DeleteTempFolder();
}

// The child's account of its run, for the parent: exit code, calls made,
// each error line, each file the run left.
void WriteReport(int code) {
  std::ofstream out(g_Child.Report, std::ios::binary);
  out << code << '\n' << (g_Child.Fault != nullptr ? g_Child.Fault->Calls() : 0) << '\n';
  for (const PaneLine& line : g_TestFrontEnd.Lines)
    if (line.Highlight) out << "E " << line.Text << '\n';
  for (const auto& [name, summary] : g_Child.TempTree) out << "F " << name << '\t' << summary << '\n';
}

[[noreturn]] void RunChild(SweepMode mode, int nth, const std::string& box) {
  g_Child.Report = box + "report.txt";
  ResetTestReporter();
  g_TestFrontEnd.BeforeExit = WriteReport;
  if (mode == SweepMode::TempMode) {
    const std::string temp = box + "tmp\\";
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    g_ScriptSettings.TempModeActive = true;
    MakeTempFolderName(g_ScriptSettings.TempFolder);
    if (!SetCurrentDirectoryA(g_ScriptSettings.TempFolder)) std::_Exit(100);
    g_TerminateCleanup = ListThenDeleteTempFolder;
  } else {
    if (!SetCurrentDirectoryA((box + "dest").c_str())) std::_Exit(100);
    g_OverwriteState.YesToAll = true;
  }
  FaultInjection fault(SysCallKind::Any, nth, SYSERR_ACCESS_DENIED);
  g_Child.Fault = &fault;
  const int code = ExtractAll(box + "archive.kiv");
  if (mode == SweepMode::TempMode) ListThenDeleteTempFolder();
  FrontEndExitProcess(code);
}

// Started by the sweep with CHILD_SWITCH MODE,N,BOX on its command line
// (BOX without its final separator, which would quote the quote after it);
// passed over in an ordinary run.
TEST(FaultSweepChild, DISABLED_OneRun) {
  const char* line = GetCommandLineA();
  const char* request = std::strstr(line, CHILD_SWITCH);
  if (request == nullptr) GTEST_SKIP() << "run by the sweep only";
  int mode = 0, nth = 0, used = 0;
  ASSERT_EQ(std::sscanf(request + sizeof CHILD_SWITCH - 1, "%d,%d,%n", &mode, &nth, &used), 2);
  std::string box = request + sizeof CHILD_SWITCH - 1 + used;
  box = box.substr(0, box.find('"')) + "\\";
  RunChild(static_cast<SweepMode>(mode), nth, box);
}

// ---- The sweep ----

struct Outcome {
  int Code = -1;  // stays -1 when the child crashed or hung
  std::string Failure;
  int Calls = 0;
  std::vector<std::string> Errors;
  Tree TempTree;
};

Outcome RunWithFault(SweepMode mode, int nth, const std::string& box) {
  Outcome outcome;
  const std::string report = box + "report.txt";
  DeleteFileA(report.c_str());
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = std::string("\"") + self + "\" --gtest_filter=FaultSweepChild.DISABLED_OneRun" +
                        " --gtest_also_run_disabled_tests \"" + CHILD_SWITCH + std::to_string(static_cast<int>(mode)) +
                        "," + std::to_string(nth) + "," + box.substr(0, box.size() - 1) + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // The child's own gtest lines are of no interest.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process = {};
  std::vector<char> writable(command.begin(), command.end());
  writable.push_back(0);
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    outcome.Failure = "cannot start the child";
    return outcome;
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, CHILD_TIME_LIMIT_MS);
  DWORD exitCode = 0;
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) {
    outcome.Failure = "the run hung";
    return outcome;
  }
  std::ifstream in(report, std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) {
    char text[64];
    std::snprintf(text, sizeof text, "the run crashed (exit code 0x%lx)", static_cast<unsigned long>(exitCode));
    outcome.Failure = text;
    return outcome;
  }
  const int code = std::stoi(line);
  if (static_cast<DWORD>(code) != exitCode) {
    outcome.Failure = "the process ended with " + std::to_string(exitCode) + ", the run with " + line;
    return outcome;
  }
  outcome.Code = code;
  std::getline(in, line);
  outcome.Calls = std::stoi(line);
  while (std::getline(in, line)) {
    if (line.rfind("E ", 0) == 0) outcome.Errors.push_back(line.substr(2));
    const size_t tab = line.find('\t');
    if (line.rfind("F ", 0) == 0 && tab != std::string::npos)
      outcome.TempTree[line.substr(2, tab - 2)] = line.substr(tab + 1);
  }
  return outcome;
}

class WinFaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string archive;
    ASSERT_TRUE(ReadWholeFile(std::string(OSTREL_TEST_DATA) + "/fault_tree.kiv", archive));
    ASSERT_TRUE(WriteWholeFile(Box / "archive.kiv", archive));
    fs::create_directory(Box / "dest");
    fs::create_directory(Box / "tmp");
  }
  // Empties the destination; over an install, installs the tree first.
  void Prepare(SweepMode mode) {
    const fs::path dest = Box / "dest";
    for (const auto& entry : fs::recursive_directory_iterator(dest))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dest);
    fs::create_directory(dest);
    if (mode == SweepMode::OverAnInstall) InstallInPlace(dest);
  }
  void InstallInPlace(const fs::path& dest) {
    const fs::path previous = fs::current_path();
    fs::current_path(dest);
    ResetTestReporter();
    EXPECT_EQ(ExtractAll(Box / "archive.kiv"), EXITCODE_SUCCESS);
    fs::current_path(previous);
  }
  // Everything in the box but the destination and the child's report.
  Tree Outside() const {
    Tree all = ListTree(Box.Path());
    for (auto it = all.begin(); it != all.end();)
      it = it->first.rfind("dest/", 0) == 0 || it->first == "report.txt" ? all.erase(it) : std::next(it);
    return all;
  }
  TempFolder Box;
};

TEST_F(WinFaultSweepTest, EveryFailingCallEndsWithTheRunsMessageAndLeavesNothingBehind) {
  Prepare(SweepMode::OverAnInstall);
  const Tree tree = ListTree(Box / "dest");
  ASSERT_EQ(tree.size(), 4u);  // docs/, docs/readme.txt and the solid pair
  ASSERT_EQ(tree.count("docs/"), 1u);
  const Tree outside = Outside();
  int injected = 0;
  for (const SweepMode mode : {SweepMode::TempMode, SweepMode::OverAnInstall}) {
    for (int nth = 1;; nth++) {
      Prepare(mode);
      const Outcome outcome = RunWithFault(mode, nth, Box.Path());
      const std::string what = std::string(mode == SweepMode::TempMode ? "temporary mode" : "over an install") +
                               ", call " + std::to_string(nth);
      ASSERT_NE(outcome.Code, -1) << what << ": " << outcome.Failure;
      if (outcome.Calls < nth) break;  // nothing was injected: the sweep is done
      injected++;
      ExpectEndOfFaultedRun(what, outcome.Code, outcome.Errors);
      // Whatever stood at a final name was whole: no partial file, none of
      // another name.
      const Tree left = mode == SweepMode::TempMode ? outcome.TempTree : ListTree(Box / "dest");
      for (const auto& [name, summary] : left) {
        const auto expected = tree.find(name);
        ASSERT_NE(expected, tree.end()) << what << ": stray entry " << name;
        EXPECT_EQ(summary, expected->second) << what << ": partial or damaged " << name;
      }
      // The temporary folder lies outside the destination: it is gone, and
      // nothing else there changed.
      for (const auto& [name, summary] : Outside())
        EXPECT_EQ(outside.count(name) == 1 ? outside.at(name) : "(new)", summary) << what << ": " << name;
      for (const auto& [name, summary] : outside) EXPECT_TRUE(Outside().count(name) == 1) << what << ": " << name;
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("fault sweep: %d injected failures\n", injected);
  EXPECT_GT(injected, 20);
}

}  // namespace
