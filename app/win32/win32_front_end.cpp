// The Windows module's side of the front-end seams: the error reporter's
// (report/front_end.h), the script's (sfx/sfx_front_end.h) and the installer
// flow's (app/flow/flow_front_end.h). Each is a thin call onto the start
// dialog's controls; what they mean is decided in the shared code.
#include "platform/win32/win32_api.h"

#include <commctrl.h>

#include "report/error_reporter.h"
#include "app/flow/flow_front_end.h"
#include "report/front_end.h"
#include "app/win32/info_pane.h"
#include "app/win32/license_dialog.h"
#include "app/win32/start_dialog.h"
#include "app/win32/win32_ui.h"
#include "crypt/key_setup.h"
#include "extract/password_prompt.h"
#include "resources/dialog_ids.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_script.h"

// ---- The error reporter's seam ----

void FrontEndAppendLine(const char* text, bool highlight) { AppendStartDialogLine(text, highlight); }

bool FrontEndAskRetry(const char* text) {
  return MessageBoxA(g_Win32Ui.StartDialog, text, LoadMessage(MSG_ERROR), MB_RETRYCANCEL | MB_ICONEXCLAMATION) ==
         IDRETRY;
}

void FrontEndPumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void FrontEndSetProgress(int percent) {
  if (g_Win32Ui.StartDialog != nullptr)
    SendDlgItemMessageA(g_Win32Ui.StartDialog, IDC_START_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void FrontEndFinishOnTerminate() { FinishStartDialog(); }

// FrontEndReadPassword: the password question, app/win32/password_dialog.cpp.

void FrontEndExitProcess(int code) {
  // No key material outlives the process in its memory.
  WipeKeyCache();
  ForgetStoredPassword();
  ExitProcess(static_cast<UINT>(code));
}

// ---- The script's seam ----

void FrontEndSetCaption(UiWindow window, const char* text) { SetWindowTextA(WindowOf(window), text); }

void FrontEndSetDestination(UiWindow dialog, const char* folder) {
  if (dialog == WindowlessDialog())
    lstrcpynA(g_Win32Ui.WindowlessDestination, folder, sizeof g_Win32Ui.WindowlessDestination);
  else
    SetDlgItemTextA(WindowOf(dialog), IDC_START_DESTINATION, folder);
}

void FrontEndAddDestinationChoice(UiWindow dialog, const char* folder) {
  SendDlgItemMessageA(WindowOf(dialog), IDC_START_DESTINATION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder));
}

bool FrontEndAskYesNo(UiWindow owner, const char* question, const char* title) {
  return MessageBoxA(WindowOf(owner), question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void FrontEndEndDialog(UiWindow dialog, int result) {
  if (dialog == WindowlessDialog())
    g_Win32Ui.WindowlessEnded = true;
  else
    EndDialog(WindowOf(dialog), result);
}

void FrontEndShowErrorBox(const char* text, const char* caption) {
  MessageBoxA(g_Win32Ui.StartDialog, text, caption, MB_ICONEXCLAMATION);
}

bool FrontEndHideStartDialog() {
  HWND dialog = g_Win32Ui.StartDialog;
  if (dialog == nullptr || !IsWindowVisible(dialog)) return false;
  ShowWindow(dialog, SW_HIDE);
  return true;
}

void FrontEndShowStartDialog() {
  if (g_Win32Ui.StartDialog != nullptr) ShowWindow(g_Win32Ui.StartDialog, SW_SHOWNORMAL);
}

// ---- The installer flow's seam ----

void FrontEndShowStartText(UiWindow dialog, const char* text) {
  ShowText(g_Win32Ui.StartViewer, g_Win32Ui.Instance, GetDlgItem(WindowOf(dialog), IDC_START_INFO), text);
}

int FrontEndAskLicense(UiWindow dialog, const char* script) {
  if (dialog != WindowlessDialog()) return AskLicense(WindowOf(dialog), script);
  // Without windows a licence cannot be shown, so it is not accepted.
  RunScript(dialog, script, SCRIPT_PHASE_LICENSE);
  const bool hasLicense = g_ScriptSettings.LicenseText != nullptr;
  ReleaseLicenseText();
  return hasLicense ? 0 : 1;
}

void FrontEndPrepareInfoPane(UiWindow dialog) {
  HWND pane = GetDlgItem(WindowOf(dialog), IDC_START_INFO);
  if (g_ErrorReporter.ErrorLineCount == 0) ClearInfoPane(pane);
  SetFocus(pane);
}

void FrontEndLockForRun(UiWindow dialog, bool running) {
  HWND window = WindowOf(dialog);
  if (running) {
    EnableDialogItem(window, IDC_START_BROWSE, false);
    EnableDialogItem(window, IDC_START_DESTINATION, false);
  }
  EnableDialogItem(window, IDOK, !running);
}

void FrontEndShowRunSummary(UiWindow dialog, const char* text) {
  SetDlgItemTextA(WindowOf(dialog), IDOK, LoadMessage(MSG_CLOSE));
  MessageBoxA(WindowOf(dialog), text, LoadMessage(MSG_ERROR), MB_ICONEXCLAMATION);
}
