// The start dialog's procedure, its handlers and its part of the
// termination path. What Install and Cancel mean is decided in the shared
// flow; the handlers here only read and set controls.
#include "app/win32/start_dialog.h"

#include "report/error_reporter.h"
#include "app/flow/installer_flow.h"
#include "app/win32/dialog_localization.h"
#include "app/win32/info_pane.h"
#include "app/win32/win32_ui.h"
#include "platform/base_types.h"
#include "resources/dialog_ids.h"
#include "sfx/script_settings.h"

namespace {

// The window was closed or the session ends: the run ends as a fatal error
// does (unfinished output and temporary folder deleted, 255), with nobody
// left to read its lines and press "Close".
[[noreturn]] void EndRunUnwatched() {
  g_Win32Ui.Unwatched = true;
  TerminateWithCode(EXITCODE_USER_BREAK);
}

// Kept in the dialog's user data for as long as it exists.
struct StartDialogData {
  bool Initialised = false;  // WM_INITDIALOG has run
  bool PaneInUse = false;    // a line has replaced the start text
};

StartDialogData* DataOf(HWND dialog) {
  return reinterpret_cast<StartDialogData*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void SetWindowImages(HWND dialog) {
  if (g_Win32Ui.AppIcon != nullptr)
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_Win32Ui.AppIcon));
  if (g_Win32Ui.AppBitmap != nullptr)
    SendDlgItemMessageA(dialog, IDC_START_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(g_Win32Ui.AppBitmap));
}

// Once the script has spoken: the controls it locks, and the start of a
// silent run. Silent mode 1 runs the whole installation right here, before
// the dialog was ever visible; other modes start as soon as it is shown.
void ApplySilentMode(HWND dialog) {
  if (g_ScriptSettings.SilentMode == 2) EnableDialogItem(dialog, IDC_START_DESTINATION, false);
  if (g_ScriptSettings.TempModeActive) {
    EnableDialogItem(dialog, IDC_START_BROWSE, false);
    EnableDialogItem(dialog, IDC_START_DESTINATION, false);
  }
  if (g_ScriptSettings.SilentMode == 0 || g_ErrorReporter.CancelState != CANCEL_RUNNING) return;
  if (g_ScriptSettings.SilentMode == 1)
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  else
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

BOOL OnInitDialog(HWND dialog, LPARAM parameter) {
  SetWindowLongPtrA(dialog, DWLP_USER, parameter);
  reinterpret_cast<StartDialogData*>(parameter)->Initialised = true;
  g_Win32Ui.StartDialog = dialog;
  SetWindowImages(dialog);
  ReplaceWithRichEdit(dialog);
  char folder[NAME_SIZE] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  SetDlgItemTextA(dialog, IDC_START_DESTINATION, folder);
  EnableAutoComplete(GetDlgItem(dialog, IDC_START_DESTINATION));
  if (PrepareStartDialog(dialog)) ApplySilentMode(dialog);
  return TRUE;
}

void OnInstall(HWND dialog) {
  char destination[NAME_SIZE] = {};
  GetDlgItemTextA(dialog, IDC_START_DESTINATION, destination, sizeof destination);
  PressInstall(dialog, destination);
}

void OnBrowse(HWND dialog) {
  char folder[NAME_SIZE];
  if (BrowseForDestination(dialog, LoadMessage(MSG_SELECT_FOLDER), folder))
    SetDlgItemTextA(dialog, IDC_START_DESTINATION, folder);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog, lParam);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          OnInstall(dialog);
          return TRUE;
        case IDCANCEL:
          PressCancel(dialog);
          return TRUE;
        case IDC_START_BROWSE:
          OnBrowse(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_APP_INTERRUPT:
      EndRunIfInterrupted();
      return TRUE;
    case WM_CLOSE:
      // Closed while files are being written, or while a question of the
      // run waits: the run ends at once. Otherwise the close is Cancel.
      if (g_ErrorReporter.ExtractionRunning) EndRunUnwatched();
      return FALSE;
    case WM_ENDSESSION:
      // The session ends once this returns: nothing unfinished may stay.
      if (wParam != FALSE) EndRunUnwatched();
      return TRUE;
    case WM_DESTROY:
      // Lines written after this (the exit phase) have no pane to go to.
      g_Win32Ui.StartDialog = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

bool ShowStartDialog() {
  StartDialogData data;
  DialogBoxParamA(g_Win32Ui.Instance, "STARTDLG", nullptr, StartDialogProc, reinterpret_cast<LPARAM>(&data));
  g_Win32Ui.StartDialog = nullptr;
  return data.Initialised;
}

void RunWithoutDialog() {
  UiWindow dialog = WindowlessDialog();
  GetCurrentDirectoryA(sizeof g_Win32Ui.WindowlessDestination, g_Win32Ui.WindowlessDestination);
  if (!PrepareStartDialog(dialog) || g_Win32Ui.WindowlessEnded) return;
  if (g_ScriptSettings.SilentMode == 0) {
    PressCancel(dialog);
    return;
  }
  char destination[NAME_SIZE];
  lstrcpynA(destination, g_Win32Ui.WindowlessDestination, sizeof destination);
  PressInstall(dialog, destination);
}

void AppendStartDialogLine(const char* text, bool highlight) {
  HWND dialog = g_Win32Ui.StartDialog;
  if (dialog == nullptr) return;
  HWND pane = GetDlgItem(dialog, IDC_START_INFO);
  StartDialogData* data = DataOf(dialog);
  if (data != nullptr && !data->PaneInUse) {
    data->PaneInUse = true;
    DestroyViewerWindow(g_Win32Ui.StartViewer);
    ShowWindow(pane, SW_SHOW);
    ClearInfoPane(pane);
  }
  AppendInfoText(pane, text, highlight);
}

void FinishStartDialog() {
  HWND dialog = g_Win32Ui.StartDialog;
  // A silent run is never shown: what went wrong is in its log and on its
  // standard error, and nobody would press "Close"; nor would anyone after
  // the window was closed or the session ended.
  if (dialog == nullptr || g_ErrorReporter.Unattended || g_Win32Ui.Unwatched) return;
  SetDlgItemTextA(dialog, IDOK, LoadMessage(MSG_CLOSE));
  // A run disables Install; "Close" must be pressable, or only Cancel
  // would end the wait.
  EnableDialogItem(dialog, IDOK, true);
  ShowWindow(dialog, SW_SHOWNORMAL);
  // Nothing to read: a module without a script whose failure left no line.
  if ((g_CommentText == nullptr || g_CommentText[0] == 0) && !g_ErrorReporter.InfoPaneInUse)
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  while (g_ErrorReporter.CancelState != CANCEL_DIALOG_DONE && IsWindow(dialog)) {
    MSG message;
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) break;
    if (IsDialogMessageA(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
