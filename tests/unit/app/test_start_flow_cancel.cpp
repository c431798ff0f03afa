// Guards the exit code of a run that the user cancels: Cancel pressed before
// the run reached its first entry must end the program as cancelled (255),
// not with the warning of a run that found nothing to extract.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "report/error_reporter.h"
#include "app/start_flow.h"
#include "extract/extraction_run.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/kiv_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"

namespace {

class StartFlowCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestReporter();
    KivWriter writer;
    writer.Marker();
    writer.Archive(KivArchiveBlock());
    writer.Entry(KivStoredFile("a.txt", "hello"));
    writer.End(KivEndBlock());
    ASSERT_TRUE(writer.Save(Archive));
    // Whatever a broken run would write stays in the test's own folder.
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder.Path());
  }
  void TearDown() override { std::filesystem::current_path(Previous); }

  // One run as Install starts it, into a folder beside the archive.
  void RunExtraction() { ExtractAll(Archive); }

  TempFolder Folder;
  const std::string Archive = Folder / "setup.kiv";
  std::filesystem::path Previous;
};

TEST_F(StartFlowCancelTest, CancelBeforeTheFirstEntryEndsAsCancelled) {
  ASSERT_EQ(OnInstallCommand(), INSTALL_START_RUN);
  BeginExtractionRun();
  // Cancel arrives with the run's first message: the first entry is not
  // extracted.
  EXPECT_TRUE(OnCancelCommand());
  RunExtraction();
  EXPECT_FALSE(FinishExtractionRun());
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_USER_BREAK);
}

TEST_F(StartFlowCancelTest, NothingToExtractWithoutCancelIsAWarning) {
  // The same archive with a mask that selects nothing: the warning stands.
  ResetExitCode();
  ExtractionSettings settings;
  settings.FileMasks.Add("*.none", nullptr);
  settings.ArchiveNames.Add(Archive.c_str(), nullptr);
  {
    ExtractionRun run;
    run.ExtractArchives(settings);
  }
  EXPECT_EQ(FinishProgramExitCode(), EXITCODE_WARNING);
}

}  // namespace
