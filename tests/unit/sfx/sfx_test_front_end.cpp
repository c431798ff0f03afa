// The sfx tests' front end and fixture (see sfx_test_ui.h).
#include "report/error_reporter.h"
#include "platform/charset.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_system.h"
#include "tests/support/test_front_end.h"
#include "tests/unit/sfx/sfx_test_ui.h"


SfxTestUi g_SfxTestUi;
// Only the address matters: TestDialog() returns it as the window handle.
int g_TestDialogStorage;

// Both lists grow together, so the same index in each describes one call.
void FrontEndSetCaption(UiWindow window, const char* text) {
  g_SfxTestUi.Captions.push_back(text);
  g_SfxTestUi.CaptionWindows.push_back(window);
}

void FrontEndSetDestination(UiWindow dialog, const char* folder) {
  (void)dialog;
  g_SfxTestUi.Destination = folder;
  // The count tells "never set" from "set to an empty or unchanged folder", which the text alone
  // cannot show.
  g_SfxTestUi.DestinationSets++;
}

void FrontEndAddDestinationChoice(UiWindow dialog, const char* folder) {
  (void)dialog;
  g_SfxTestUi.Choices.push_back(folder);
}

// Each question uses up one queued answer. With Answers = {true}, the first question gets Yes and
// the second No.
bool FrontEndAskYesNo(UiWindow owner, const char* question, const char* title) {
  (void)owner;
  g_SfxTestUi.Questions.push_back(std::string(question) + "|" + title);
  if (g_SfxTestUi.Answers.empty()) return false;
  const bool yes = g_SfxTestUi.Answers.front();
  g_SfxTestUi.Answers.pop_front();
  return yes;
}

void FrontEndEndDialog(UiWindow dialog, int result) {
  (void)dialog;
  g_SfxTestUi.EndedDialogs.push_back(result);
}

void FrontEndShowErrorBox(const char* text, const char* caption) {
  g_SfxTestUi.ErrorBoxes.push_back(std::string(caption) + "|" + text);
}

// Returns whether the dialog was visible before the call, and counts the call even if it was
// already hidden.
bool FrontEndHideStartDialog() {
  g_SfxTestUi.Hides++;
  const bool wasVisible = g_SfxTestUi.DialogVisible;
  g_SfxTestUi.DialogVisible = false;
  return wasVisible;
}

void FrontEndShowStartDialog() {
  g_SfxTestUi.Shows++;
  g_SfxTestUi.DialogVisible = true;
}

// A fixture that overrides this must call it before changing the folder or the environment, since
// StartFolder is read here.
void SfxTest::SetUp() {
  InitCodePageInfo();
  ResetScriptSettings();
  ResetTestReporter();
  g_SfxTestUi = SfxTestUi();
  g_TerminateCleanup = nullptr;
  g_CommandLineTail = "";
  char folder[NAME_SIZE];
  ASSERT_TRUE(GetCurrentFolder(folder));
  StartFolder = folder;
}

void SfxTest::TearDown() {
  ResetScriptSettings();
  g_TerminateCleanup = nullptr;
  // A test may have pointed this at a local string's buffer, which is gone once its body ends.
  g_CommandLineTail = "";
  SetCurrentFolder(StartFolder.c_str());
  // Undone newest first, so a variable set twice ends with its oldest value: going from A to B to
  // C saves A and B, and restores B, then A.
  for (auto it = SavedEnvironment.rbegin(); it != SavedEnvironment.rend(); ++it)
    SetTestEnvironment(it->first.c_str(), it->second.first ? it->second.second.c_str() : nullptr);
  SavedEnvironment.clear();
}

void SfxTest::SetEnvironment(const char* name, const char* value) {
  std::string old;
  // The flag keeps an unset variable apart from an empty one, so that TearDown removes the first
  // and restores the second.
  const bool present = GetTestEnvironment(name, old);
  SavedEnvironment.push_back({name, {present, old}});
  SetTestEnvironment(name, value);
}

std::string CurrentFolder() {
  char folder[NAME_SIZE];
  if (!GetCurrentFolder(folder)) return std::string();
  return folder;
}

// Turns every "/" into "\": "/tmp/t/dest" becomes "\tmp\t\dest".
std::string InternalName(const std::string& path) {
  std::string name = path;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}
