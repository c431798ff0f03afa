// The Win32 front end's side of error reporting. Until the start dialog
// exists there is no information pane: lines are dropped, as they are
// whenever no dialog is open, and only message boxes reach the user.
#include "platform/win32/win32_api.h"

#include "app/error_reporter.h"
#include "app/front_end.h"
#include "extract/password_prompt.h"
#include "crypt/key_setup.h"

void FrontEndAppendLine(const char* text, bool highlight) {
  (void)text;
  (void)highlight;
}

bool FrontEndAskRetry(const char* text) {
  return MessageBoxA(nullptr, text, LoadMessage(MSG_ERROR), MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

void FrontEndPumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void FrontEndSetProgress(int percent) { (void)percent; }

void FrontEndFinishOnTerminate() {}

// The password dialog comes with the prompt dialogs; until then the
// question is answered as cancelled.
bool FrontEndReadPassword(const char* name, char* password, size_t size) {
  (void)name;
  (void)password;
  (void)size;
  return false;
}

void FrontEndExitProcess(int code) {
  // No key material outlives the process in its memory.
  WipeKeyCache();
  ForgetStoredPassword();
  ExitProcess(static_cast<UINT>(code));
}
