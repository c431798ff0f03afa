// The next-volume question (ASKNEXTVOL) with its open-file browser: the
// dialog procedure and the wrapper that answers the front-end seam
// FrontEndAskNextVolume. Trying the name again and checking the file that
// was chosen is the volume switch's business (extract/volume_switch.cpp).
#include "platform/win32/win32_api.h"

#include <commdlg.h>

#include <cstring>

#include "app/win32/dialog_localization.h"
#include "app/win32/win32_ui.h"
#include "platform/path_utils.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "resources/next_volume_dialog_ids.h"
#include "sfx/script_settings.h"

namespace {

// The open-file dialog's structure as the oldest systems know it, without
// the later extensions, which they would refuse.
constexpr DWORD OPEN_FILE_NAME_SIZE = 76;
// Room for "pattern\0pattern\0All files\0*\0\0".
constexpr size_t FILTER_SIZE = 2 * NAME_SIZE + 300;

// Appends text and its terminator to the filter list at length.
void AddFilterText(char* filter, size_t& length, const char* text) {
  const size_t size = std::strlen(text) + 1;
  if (length + size + 1 > FILTER_SIZE) return;
  std::memcpy(filter + length, text, size);
  length += size;
}

// Lets the user pick a file; file is a NAME_SIZE buffer that holds the
// name to start from and, on true, the file chosen. pattern, when given,
// is offered as the first filter, before every file.
bool BrowseForFile(HWND owner, const char* title, char* file, const char* pattern) {
  char filter[FILTER_SIZE];
  size_t length = 0;
  if (pattern != nullptr && pattern[0] != 0) {
    AddFilterText(filter, length, pattern);
    AddFilterText(filter, length, pattern);
  }
  AddFilterText(filter, length, LoadMessage(MSG_ALL_FILES));
  AddFilterText(filter, length, "*");
  filter[length] = 0;  // the empty entry that ends the list

  // A bare name is looked for where the installer was started; a name
  // with a folder opens that folder.
  char current[NAME_SIZE] = {};
  const bool bare = NamePartOf(file) == file;
  if (bare) GetCurrentDirectoryA(sizeof current, current);

  OPENFILENAMEA dialog;
  std::memset(&dialog, 0, sizeof dialog);
  dialog.lStructSize = OPEN_FILE_NAME_SIZE;
  dialog.hwndOwner = owner;
  dialog.hInstance = g_Win32Ui.Instance;
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = file;
  dialog.nMaxFile = NAME_SIZE;
  dialog.lpstrInitialDir = bare ? current : nullptr;
  dialog.lpstrTitle = title;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  if (GetOpenFileNameA(&dialog)) return true;
  // A name the dialog cannot start from: it starts empty instead.
  if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
  file[0] = 0;
  return GetOpenFileNameA(&dialog) != 0;
}

void OnBrowse(HWND dialog) {
  char name[NAME_SIZE];
  GetDlgItemTextA(dialog, IDC_NEXT_VOLUME_NAME, name, sizeof name);
  char pattern[NAME_SIZE];
  std::strcpy(pattern, NamePartOf(name));
  if (BrowseForFile(dialog, LoadMessage(MSG_NEXT_VOLUME), name, pattern))
    SetDlgItemTextA(dialog, IDC_NEXT_VOLUME_NAME, name);
}

INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, "ASKNEXTVOL");
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_NEXT_VOLUME_NAME, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
          GetDlgItemTextA(dialog, IDC_NEXT_VOLUME_NAME, name, NAME_SIZE);
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_NEXT_VOLUME_BROWSE:
          OnBrowse(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

// OK gives the name the field shows then; Cancel, the close box and a
// dialog that cannot be made give false. Silent mode asks nothing.
bool FrontEndAskNextVolume(char* name, size_t size) {
  if (g_ScriptSettings.SilentMode != 0 || size < NAME_SIZE) return false;
  const INT_PTR result = DialogBoxParamA(g_Win32Ui.Instance, "ASKNEXTVOL", g_Win32Ui.StartDialog,
                                         NextVolumeDialogProc, reinterpret_cast<LPARAM>(name));
  return result == 1;
}
