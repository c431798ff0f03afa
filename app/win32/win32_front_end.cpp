// The Windows module's side of the front-end seams: the error reporter's
// (report/front_end.h), the script's (sfx/sfx_front_end.h) and the installer
// flow's (app/flow/flow_front_end.h). Each is a thin call onto the start
// dialog's controls; what they mean is decided in the shared code.
#include "platform/win32/win32_api.h"

#include <commctrl.h>

#include "report/error_reporter.h"
#include "app/command_line.h"
#include "app/flow/flow_front_end.h"
#include "app/flow/installer_flow.h"
#include "app/run_log.h"
#include "platform/path_utils.h"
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

namespace {

// Standard output or error when the module was given one (redirected, or a
// console it was started from); null for a program started from its icon.
HANDLE StandardHandle(bool error) {
  HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN) return nullptr;
  return handle;
}

// Writes text with Windows line ends; a console gets it through UTF-16, so
// that it shows the characters of the system's code page.
bool WriteStandard(const char* text, bool error) {
  HANDLE handle = StandardHandle(error);
  if (handle == nullptr) return false;
  DWORD mode;
  const bool console = GetConsoleMode(handle, &mode) != 0;
  for (const char* p = text; *p != 0;) {
    const char* end = p;
    while (*end != 0 && *end != '\n') end++;
    const int length = static_cast<int>(end - p);
    DWORD written;
    if (console) {
      WCHAR wide[MAX_LINE + 1];
      const int units = MultiByteToWideChar(CP_ACP, 0, p, length < MAX_LINE ? length : MAX_LINE, wide, MAX_LINE);
      WriteConsoleW(handle, wide, static_cast<DWORD>(units), &written, nullptr);
    } else {
      WriteFile(handle, p, static_cast<DWORD>(length), &written, nullptr);
    }
    if (*end == 0) break;
    if (console)
      WriteConsoleW(handle, L"\r\n", 2, &written, nullptr);
    else
      WriteFile(handle, "\r\n", 2, &written, nullptr);
    p = end + 1;
  }
  return true;
}

}  // namespace

// ---- The error reporter's seam ----

// The pane, and the standard streams where the module has them, so that a
// silent or scripted run tells its caller what happened (a silent run only
// its errors, as the console module does).
void FrontEndAppendLine(const char* text, bool highlight) {
  AppendStartDialogLine(text, highlight);
  if (!highlight && g_ErrorReporter.Unattended && g_Switches.Action == ACTION_INSTALL) return;
  char line[MAX_LINE + 2];
  lstrcpynA(line, text, MAX_LINE + 1);
  lstrcatA(line, "\n");
  WriteStandard(line, highlight);
}

bool FrontEndAskRetry(const char* text) {
  return MessageBoxA(g_Win32Ui.StartDialog, text, LoadMessage(MSG_ERROR), MB_RETRYCANCEL | MB_ICONEXCLAMATION) ==
         IDRETRY;
}

namespace {

volatile LONG g_Interrupted = 0;
// How long a console's close, logoff or shutdown event waits for the run
// to clean up before the system ends the process anyway.
constexpr DWORD INTERRUPT_CLEANUP_WAIT_MS = 4000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  InterlockedExchange(&g_Interrupted, 1);
  HWND dialog = g_Win32Ui.StartDialog;
  if (dialog != nullptr) PostMessageA(dialog, WM_APP_INTERRUPT, 0, 0);
  // The system ends the process as soon as this returns from these events;
  // the run's own end, which exits the process, comes first.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INTERRUPT_CLEANUP_WAIT_MS);
  return TRUE;
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void EndRunIfInterrupted() {
  if (g_Interrupted != 0 && !g_ErrorReporter.TerminateRequested) TerminateWithCode(EXITCODE_USER_BREAK);
}

void FrontEndPumpOneMessage() {
  EndRunIfInterrupted();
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
  CloseRunLog(code);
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
  const bool yes = MessageBoxA(WindowOf(owner), question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
  LogRunAnswer("TempMode", yes ? "yes" : "no", "user");
  return yes;
}

void FrontEndEndDialog(UiWindow dialog, int result) {
  if (dialog == WindowlessDialog())
    g_Win32Ui.WindowlessEnded = true;
  else
    EndDialog(WindowOf(dialog), result);
}

void FrontEndShowErrorBox(const char* text, const char* caption) {
  WriteRunLog(text, true);
  if (g_ErrorReporter.Unattended) {
    if (WriteStandard(text, true)) WriteStandard("\n", true);
  } else {
    MessageBoxA(g_Win32Ui.StartDialog, text, caption, MB_ICONEXCLAMATION);
  }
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

LicenseAnswer FrontEndAskLicense(UiWindow dialog, const char* script) {
  if (dialog != WindowlessDialog()) return AskLicense(WindowOf(dialog), script);
  // Without windows a licence cannot be shown, so it is not accepted.
  RunScript(dialog, script, SCRIPT_PHASE_LICENSE);
  const bool hasLicense = g_ScriptSettings.LicenseText != nullptr;
  ReleaseLicenseText();
  return hasLicense ? LICENSE_DECLINED : LICENSE_ABSENT;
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

void FrontEndShowRunSummary(UiWindow dialog, int messageId) {
  SetDlgItemTextA(WindowOf(dialog), IDOK, LoadMessage(MSG_CLOSE));
  // A silent run's lines have gone to the log and the standard streams.
  if (!g_ErrorReporter.Unattended)
    MessageBoxA(WindowOf(dialog), LoadMessage(messageId), LoadMessage(MSG_ERROR), MB_ICONEXCLAMATION);
}

// ---- The command line's texts ----

bool FrontEndPrint(const char* text, bool error) { return WriteStandard(text, error); }

void FrontEndShowTextBox(const char* text, bool error) {
  MessageBoxA(g_Win32Ui.StartDialog, text, NamePartOf(g_ModulePath.Name),
              error ? MB_ICONEXCLAMATION : MB_ICONINFORMATION);
}
