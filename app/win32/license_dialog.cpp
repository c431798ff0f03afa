// The licence dialog's procedure and its wrapper.
#include "app/win32/license_dialog.h"

#include "app/win32/dialog_localization.h"
#include "app/win32/win32_ui.h"
#include "resources/dialog_ids.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_script.h"

namespace {

// Runs while DialogBoxParamA is still creating the dialog, so ending it here closes it before it
// is displayed. The script pointer is needed only during this call and is not stored.
BOOL OnInitDialog(HWND dialog, LPARAM parameter) {
  const char* script = reinterpret_cast<const char*>(parameter);
  if (g_Win32Ui.AppBitmap != nullptr)
    SendDlgItemMessageA(dialog, IDC_LICENSE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(g_Win32Ui.AppBitmap));
  // Must come before the LicenseText test, which decides whether there is a question to ask.
  RunScript(dialog, script, SCRIPT_PHASE_LICENSE);
  if (g_ScriptSettings.LicenseText == nullptr) {
    // A script without License never shows this dialog.
    EndDialog(dialog, LICENSE_ABSENT);
    return TRUE;
  }
  ShowText(g_Win32Ui.LicenseViewer, g_Win32Ui.Instance, GetDlgItem(dialog, IDC_LICENSE_TEXT),
           g_ScriptSettings.LicenseText);
  ReleaseLicenseText();
  // On Accept, not in the text (which the focus would select whole).
  SetFocus(GetDlgItem(dialog, IDOK));
  // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first tab
  // stop.
  return FALSE;
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog, lParam);
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // Esc and the close box also arrive as IDCANCEL, so they decline.
        EndDialog(dialog, LOWORD(wParam) == IDOK ? LICENSE_ACCEPTED : LICENSE_DECLINED);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

LicenseAnswer AskLicense(HWND owner, const char* script) {
  const INT_PTR result = DialogBoxParamA(g_Win32Ui.Instance, "LICENSEDLG", owner, LicenseDialogProc,
                                         reinterpret_cast<LPARAM>(script));
  // DialogBoxParamA gives -1 on failure, or 0 for an invalid owner; a result matching neither
  // accepted nor absent becomes LICENSE_DECLINED.
  return result == LICENSE_ACCEPTED || result == LICENSE_ABSENT ? static_cast<LicenseAnswer>(result) : LICENSE_DECLINED;
}
