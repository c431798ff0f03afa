#include "fuzz/support/fuzz_front_end.h"

#include <cstdlib>

#include "app/error_reporter.h"
#include "app/front_end.h"
#include "archive/password_source.h"
#include "extract/password_prompt.h"

std::jmp_buf* g_FuzzExit = nullptr;

void ResetFuzzProcess() { g_ErrorReporter = ErrorReporter(); }

void FrontEndAppendLine(const char* text, bool highlight) {
  (void)text;
  (void)highlight;
}
bool FrontEndAskRetry(const char* text) {
  (void)text;
  return false;
}
void FrontEndPumpOneMessage() {}
void FrontEndSetProgress(int percent) { (void)percent; }
void FrontEndFinishOnTerminate() {}

void FrontEndExitProcess(int code) {
  if (g_FuzzExit == nullptr) std::_Exit(code);
  std::longjmp(*g_FuzzExit, code + 1);
}

// A fixed password, so that encrypted data and headers are decrypted and
// the decoders behind them see the input too.
bool AskEntryPassword(const char* name, char* password, size_t size) {
  (void)name;
  if (size < 5) return false;
  password[0] = 'f';
  password[1] = 'u';
  password[2] = 'z';
  password[3] = 'z';
  password[4] = 0;
  return true;
}

bool GetArchivePassword(const char* archiveName, char* password, size_t size) {
  return AskEntryPassword(archiveName, password, size);
}
