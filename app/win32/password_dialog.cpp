// The password question (GETPASSWORD1): its dialog procedure and the
// wrapper that answers the front-end seam FrontEndReadPassword. Keeping the
// answer once per process is app/password_prompt.cpp's business; this only
// reads one answer.
//
// The answer passes through the edit control and the caller's buffer only:
// the control is overwritten before the dialog goes, and a cancelled
// answer leaves the caller's buffer zeroed.
#include "platform/win32/win32_api.h"

#include "report/front_end.h"
#include "app/win32/dialog_localization.h"
#include "app/win32/win32_ui.h"
#include "crypt/key_setup.h"
#include "crypt/secure_zero.h"
#include "resources/password_dialog_ids.h"

namespace {

struct PasswordQuestion {
  const char* Name;
  char* Answer;
  int AnswerSize;  // at most CRYPT_PASSWORD_SIZE: 127 characters and the terminator
};

// Overwrites the field's text in place before the control is destroyed, so
// that its memory does not keep the password.
void ClearAnswerField(HWND dialog) {
  const HWND field = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
  const int length = GetWindowTextLengthA(field);
  if (length <= 0) return;
  char filler[CRYPT_PASSWORD_SIZE];
  const int count = length < CRYPT_PASSWORD_SIZE - 1 ? length : CRYPT_PASSWORD_SIZE - 1;
  for (int i = 0; i < count; i++) filler[i] = ' ';
  filler[count] = 0;
  SetWindowTextA(field, filler);
  SetWindowTextA(field, "");
}

BOOL OnInitDialog(HWND dialog, LPARAM parameter) {
  SetWindowLongPtrA(dialog, DWLP_USER, parameter);
  const PasswordQuestion* question = reinterpret_cast<const PasswordQuestion*>(parameter);
  SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, question->Name);
  SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_LIMITTEXT, question->AnswerSize - 1, 0);
  // The focus goes to the first tab stop: the password field.
  return TRUE;
}

void OnOk(HWND dialog) {
  PasswordQuestion* question = reinterpret_cast<PasswordQuestion*>(GetWindowLongPtrA(dialog, DWLP_USER));
  GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, question->Answer, question->AnswerSize);
  ClearAnswerField(dialog);
  EndDialog(dialog, 1);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog, lParam);
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        OnOk(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        ClearAnswerField(dialog);
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// OK gives the field's text (maybe empty, which the caller takes as no
// password); Cancel, the close box and a dialog that cannot be made give
// false.
bool FrontEndReadPassword(const char* name, char* password, size_t size) {
  if (size == 0) return false;
  password[0] = 0;
  // The start dialog owns the question while it is on screen; headers read
  // while it is still being set up (not yet visible) get an unowned one.
  const HWND start = g_Win32Ui.StartDialog;
  const HWND owner = start != nullptr && IsWindowVisible(start) ? start : nullptr;
  PasswordQuestion question = {name, password,
                               size < static_cast<size_t>(CRYPT_PASSWORD_SIZE) ? static_cast<int>(size)
                                                                               : CRYPT_PASSWORD_SIZE};
  const INT_PTR result = DialogBoxParamA(g_Win32Ui.Instance, "GETPASSWORD1", owner, PasswordDialogProc,
                                         reinterpret_cast<LPARAM>(&question));
  if (result == 1) return true;
  SecureZero(password, size);
  return false;
}
