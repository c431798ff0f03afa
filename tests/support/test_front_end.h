// The front end the unit tests link: it keeps the information pane's lines
// in memory, answers the Retry/Cancel box, the password, replace and rename
// questions as a test sets them, and on a termination prints the lines to standard error so
// that a death test can match the message.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct PaneLine {
  std::string Text;
  bool Highlight;
};

struct ReplaceQuestion {
  std::string Name;
  int64_t NewSize;
  uint32_t NewDosTime;
  bool NewIsFolder;
};

struct TestFrontEnd {
  std::vector<PaneLine> Lines;
  std::deque<bool> RetryAnswers;  // empty: Cancel
  int RetryQuestions = 0;
  int LastPercent = -1;
  int Pumps = 0;
  std::string Password;         // the answer to the password question
  bool CancelPassword = false;  // the question is cancelled instead
  int PasswordQuestions = 0;
  std::deque<int> ReplaceAnswers;  // buttons (REPLACE_*); empty: the question cannot be shown
  std::vector<ReplaceQuestion> ReplaceQuestions;
  std::deque<std::string> RenameAnswers;  // empty: the rename is cancelled
  std::deque<std::string> VolumeAnswers;  // names for the next-volume question; empty: Cancel
  std::vector<std::string> VolumeQuestions;  // the names it showed
  // Called with the exit code just before the process ends (a run that
  // terminates does not return to its test).
  void (*BeforeExit)(int code) = nullptr;
};
extern TestFrontEnd g_TestFrontEnd;

// Puts the reporter and the test front end back to their initial state.
void ResetTestReporter();
