// The front end the sfx tests link: every call the script and the installer
// actions make of the front end is recorded, and the Yes/No question is
// answered from a queue. SfxTest resets it together with the settings, the
// reporter and the current folder.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "sfx/sfx_front_end.h"

struct SfxTestUi {
  std::vector<std::string> Captions;
  std::vector<UiWindow> CaptionWindows;
  std::string Destination;
  int DestinationSets = 0;
  std::vector<std::string> Choices;
  std::vector<std::string> Questions;  // "question|title"
  std::deque<bool> Answers;            // empty: No
  std::vector<int> EndedDialogs;
  std::vector<std::string> ErrorBoxes;  // "caption|text"
  bool DialogVisible = false;
  int Hides = 0;
  int Shows = 0;
};
extern SfxTestUi g_SfxTestUi;

// A window handle the tests hand to the script.
extern int g_TestDialogStorage;
inline UiWindow TestDialog() { return &g_TestDialogStorage; }

// Puts the script settings, the reporter, the test front end and the
// environment variables the sfx back end reads back, and returns to the
// folder the test started in.
class SfxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets an environment variable for this test only.
  void SetEnvironment(const char* name, const char* value);

 private:
  std::string StartFolder;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> SavedEnvironment;
};

// The process environment as the back end sees it (on Windows the
// system's, not the C runtime's copy). A null value removes the variable.
void SetTestEnvironment(const char* name, const char* value);
bool GetTestEnvironment(const char* name, std::string& value);

// The current folder in the system's internal form.
std::string CurrentFolder();
// A path from TempFolder (the system's form) in internal form.
std::string InternalName(const std::string& path);
