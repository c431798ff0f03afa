/*
 * Runs whole archives through the extraction code inside the test process and judges the outcome
 * from what the global reporter and the test front end hold afterwards. DestinationTest first
 * makes a fresh dest the current folder, which is where ExtractAll then extracts to.
 */
#include "tests/support/extraction_fixture.h"

#include "extract/extraction_run.h"
#include "report/error_reporter.h"
#include "tests/support/test_front_end.h"

int ExtractAll(const std::string& archive, uint32_t* files) {
  // The exit code is global, so that of an earlier run would otherwise carry over into this one.
  ResetExitCode();
  ExtractionSettings settings;
  settings.FileMasks.Add("*", nullptr);
  settings.ArchiveNames.Add(archive.c_str(), nullptr);
  ExtractionRun run;
  run.ExtractArchives(settings);
  if (files != nullptr) *files = run.FileCount;
  return g_ErrorReporter.ExitCode;
}

std::vector<std::string> PaneTexts() {
  std::vector<std::string> texts;
  for (const PaneLine& line : g_TestFrontEnd.Lines) texts.push_back(line.Text);
  return texts;
}

void ExpectEndOfFaultedRun(const std::string& what, int code, const std::vector<std::string>& errors) {
  EXPECT_TRUE(code == EXITCODE_SUCCESS || code == EXITCODE_FATAL || code == EXITCODE_WRITE || code == EXITCODE_OPEN ||
              code == EXITCODE_CREATE)
      << what << ": exit code " << code;
  const char* const messages[] = {"Cannot create ",           "Cannot create folder ",   "Cannot open ",
                                  "Write error in the file ", "Read error in the file ", "File close error"};
  for (const std::string& line : errors) {
    bool known = false;
    // A search held to position 0 tests for a prefix, so the file name may follow freely.
    for (const char* start : messages) known = known || line.rfind(start, 0) == 0;
    EXPECT_TRUE(known) << what << ": " << line;
  }
  if (code != EXITCODE_SUCCESS && code != EXITCODE_FATAL) {
    EXPECT_FALSE(errors.empty()) << what << ": no message for " << code;
  }
}

void DestinationTest::SetUp() {
  ResetTestReporter();
  std::filesystem::create_directory(Folder / "dest");
  Previous = std::filesystem::current_path();
  std::filesystem::current_path(Folder / "dest");
}

// Leaves dest while Folder still exists, since Windows does not remove a process's current folder.
void DestinationTest::TearDown() { std::filesystem::current_path(Previous); }
