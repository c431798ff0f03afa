// What the extraction tests share: a fresh folder whose "dest" is the
// current folder while a test runs, with the reporter and the test front
// end reset, and a run over whole archives as the module makes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

// Extracts every entry of the archive (the first volume of a split one)
// into the current folder, as the module does with its own file. Gives the
// run's exit code; files, when given, the number of entries it wrote.
int ExtractAll(const std::string& archive, uint32_t* files = nullptr);

// The texts of the lines the run showed, in order.
std::vector<std::string> PaneTexts();

// How a run that a failing system call cut short must end (the fault
// sweeps): with one of the exit codes such a failure can cause, only the
// run's own messages for it (errors, the highlighted lines), and a message
// for any code but success and the fatal end of a failed seek, which has
// none. what names the run in the failures.
void ExpectEndOfFaultedRun(const std::string& what, int code, const std::vector<std::string>& errors);

class DestinationTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;
  // A name below the destination, "/" between folders.
  std::string Dest(const std::string& relative) const { return Folder / ("dest/" + relative); }

  TempFolder Folder;

 private:
  std::filesystem::path Previous;
};
