/*
 * Plays the user for code that calls the front end: questions are answered from queues a test
 * fills beforehand, and lines, questions and progress are recorded in g_TestFrontEnd for the test
 * to inspect. Each answer is used once, and an empty queue acts as a refusal or as a dialog not
 * shown. ResetTestReporter comes before the answers are filled in, since it discards them.
 */
#include "tests/support/test_front_end.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "report/front_end.h"
#include "extract/overwrite_prompt.h"
#include "extract/password_prompt.h"

TestFrontEnd g_TestFrontEnd;

// Covers the reporter, the stored password and the overwrite state too, so that one test's choices
// don't carry into the next.
void ResetTestReporter() {
  g_TestFrontEnd = TestFrontEnd();
  g_ErrorReporter = ErrorReporter();
  ForgetStoredPassword();
  g_OverwriteState = OverwriteState();
}

void FrontEndAppendLine(const char* text, bool highlight) { g_TestFrontEnd.Lines.push_back({text, highlight}); }

bool FrontEndAskRetry(const char* text) {
  (void)text;
  g_TestFrontEnd.RetryQuestions++;
  if (g_TestFrontEnd.RetryAnswers.empty()) return false;
  const bool retry = g_TestFrontEnd.RetryAnswers.front();
  g_TestFrontEnd.RetryAnswers.pop_front();
  return retry;
}

int FrontEndAskReplace(const char* name, int64_t newSize, uint32_t newDosTime, bool newIsFolder) {
  g_TestFrontEnd.ReplaceQuestions.push_back({name, newSize, newDosTime, newIsFolder});
  if (g_TestFrontEnd.ReplaceAnswers.empty()) return REPLACE_NOT_SHOWN;
  const int answer = g_TestFrontEnd.ReplaceAnswers.front();
  g_TestFrontEnd.ReplaceAnswers.pop_front();
  return answer;
}

bool FrontEndAskRename(char* name, size_t size) {
  if (g_TestFrontEnd.RenameAnswers.empty()) return false;
  // Cuts an answer that is too long for the buffer and still ends it with a zero.
  std::snprintf(name, size, "%s", g_TestFrontEnd.RenameAnswers.front().c_str());
  g_TestFrontEnd.RenameAnswers.pop_front();
  return true;
}

bool FrontEndAskNextVolume(char* name, size_t size) {
  // Records the name passed in before the answer overwrites the same buffer.
  g_TestFrontEnd.VolumeQuestions.push_back(name);
  if (g_TestFrontEnd.VolumeAnswers.empty()) return false;
  std::snprintf(name, size, "%s", g_TestFrontEnd.VolumeAnswers.front().c_str());
  g_TestFrontEnd.VolumeAnswers.pop_front();
  return true;
}

void FrontEndPumpOneMessage() { g_TestFrontEnd.Pumps++; }

void FrontEndSetProgress(int percent) { g_TestFrontEnd.LastPercent = percent; }

// A termination shows the user what went wrong: here the lines go to
// standard error, where a death test matches them.
void FrontEndFinishOnTerminate() {
  for (const PaneLine& line : g_TestFrontEnd.Lines)
    std::fprintf(stderr, "%s%s\n", line.Highlight ? "error: " : "", line.Text.c_str());
}

void FrontEndExitProcess(int code) {
  // The hook must run first, as nothing after _Exit does; _Exit also skips exit handlers and
  // static destructors.
  if (g_TestFrontEnd.BeforeExit != nullptr) g_TestFrontEnd.BeforeExit(code);
  std::fflush(stderr);
  std::_Exit(code);
}

bool FrontEndReadPassword(const char* name, char* password, size_t size) {
  (void)name;
  g_TestFrontEnd.PasswordQuestions++;
  // Equal length is refused too, since the closing zero needs a place: a buffer of 8 takes at most
  // 7 characters.
  if (g_TestFrontEnd.CancelPassword || g_TestFrontEnd.Password.size() >= size) return false;
  std::memcpy(password, g_TestFrontEnd.Password.c_str(), g_TestFrontEnd.Password.size() + 1);
  return true;
}
