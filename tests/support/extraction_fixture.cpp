#include "tests/support/extraction_fixture.h"

#include "extract/extraction_run.h"
#include "report/error_reporter.h"
#include "tests/support/test_front_end.h"

int ExtractAll(const std::string& archive, uint32_t* files) {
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

void DestinationTest::SetUp() {
  ResetTestReporter();
  std::filesystem::create_directory(Folder / "dest");
  Previous = std::filesystem::current_path();
  std::filesystem::current_path(Folder / "dest");
}

void DestinationTest::TearDown() { std::filesystem::current_path(Previous); }
