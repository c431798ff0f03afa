// What the core's error reporter needs of a front end, for ostrel-pack: a
// command-line tool with no information pane and nobody to answer prompts.
// Plain lines go to standard output, error lines to standard error; a write
// failure is not retried; a termination ends the process at once.
#include <cstdio>
#include <cstdlib>

#include "app/front_end.h"

void FrontEndAppendLine(const char* text, bool highlight) {
  if (text[0] == 0) return;
  std::fflush(stdout);
  std::fprintf(highlight ? stderr : stdout, "%s\n", text);
}

bool FrontEndAskRetry(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return false;
}

void FrontEndPumpOneMessage() {}

void FrontEndSetProgress(int) {}

void FrontEndFinishOnTerminate() {}

void FrontEndExitProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// The tool has no prompt: a password comes only from --password-file, so
// the question is answered as cancelled.
bool FrontEndReadPassword(const char*, char*, size_t) { return false; }
