#include "fuzz/support/fuzz_front_end.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "report/front_end.h"
#include "extract/password_prompt.h"

std::jmp_buf* g_FuzzExit = nullptr;

void ResetFuzzProcess() {
  g_ErrorReporter = ErrorReporter();
  ForgetStoredPassword();
}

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
bool FrontEndReadPassword(const char* name, char* password, size_t size) {
  (void)name;
  if (size < 5) return false;
  std::memcpy(password, "fuzz", 5);
  return true;
}

// Names that come twice in one archive replace each other inside the
// scratch folder, so the replace path sees the input too.
int FrontEndAskReplace(const char*, int64_t, uint32_t, bool) { return REPLACE_YES; }
bool FrontEndAskRename(char*, size_t) { return false; }

// The volumes of a fuzzed input are what it brings; a missing one is Cancel.
bool FrontEndAskNextVolume(char*, size_t) { return false; }
