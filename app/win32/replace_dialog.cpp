// The replace question (REPLACEFILEDLG) and the rename behind its Rename
// button (RENAMEDLG): a dialog procedure and a small wrapper for each, the
// wrappers answering the front-end seams FrontEndAskReplace and
// FrontEndAskRename. What the buttons mean is app/overwrite_prompt.cpp's
// business; this only shows the two files and gives the button pressed.
#include "platform/win32/win32_api.h"

#include <shellapi.h>

#include "report/error_reporter.h"
#include "report/front_end.h"
#include "app/win32/dialog_localization.h"
#include "app/win32/number_format.h"
#include "app/win32/win32_ui.h"
#include "platform/base_types.h"
#include "platform/format_text.h"
#include "resources/replace_dialog_ids.h"

namespace {

// ---- REPLACEFILEDLG ----

struct ReplaceQuestion {
  const char* Name;  // with "\" as the separator
  int64_t NewSize;
  uint32_t NewDosTime;  // DOS date in the high 16 bits, local time
};

// Each answer button and the result the dialog ends with; the close box
// (IDCANCEL) is Cancel.
struct ReplaceButton {
  int Id;
  int Result;
};
constexpr ReplaceButton REPLACE_BUTTONS[] = {
    {IDC_REPLACE_YES, REPLACE_YES},
    {IDC_REPLACE_NO, REPLACE_NO},
    {IDC_REPLACE_YES_TO_ALL, REPLACE_YES_TO_ALL},
    {IDC_REPLACE_RENAME, REPLACE_RENAME},
    {IDC_REPLACE_CANCEL, REPLACE_CANCEL},
    {IDCANCEL, REPLACE_CANCEL},
    {IDC_REPLACE_NO_TO_ALL, REPLACE_NO_TO_ALL},
};

// "modified on <date> <time>", in the user's formats, of a time already
// in local time.
void ShowDate(HWND dialog, int id, const SYSTEMTIME& time) {
  char date[50] = {};
  char clock[50] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  char text[160];
  FormatTextArgs(text, sizeof text, "%s %s %s", LoadMessage(MSG_MODIFIED_ON), date, clock);
  SetDlgItemTextA(dialog, id, text);
}

void ShowSize(HWND dialog, int id, uint64_t size) {
  char number[NUMBER_TEXT_SIZE];
  FormatNumber(size, number);
  char text[64];
  FormatTextArgs(text, sizeof text, "%s %s", number, LoadMessage(MSG_BYTES));
  SetDlgItemTextA(dialog, id, text);
}

void ShowExistingFile(HWND dialog, const WIN32_FIND_DATAA& found) {
  FILETIME local;
  SYSTEMTIME time;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time))
    ShowDate(dialog, IDC_REPLACE_OLD_DATE, time);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    ShowSize(dialog, IDC_REPLACE_OLD_SIZE, (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
}

// Archive times are local already: no conversion.
void ShowNewFile(HWND dialog, const ReplaceQuestion& question, bool existingIsFolder) {
  FILETIME file;
  SYSTEMTIME time;
  if (DosDateTimeToFileTime(HIWORD(question.NewDosTime), LOWORD(question.NewDosTime), &file) &&
      FileTimeToSystemTime(&file, &time))
    ShowDate(dialog, IDC_REPLACE_NEW_DATE, time);
  if (!existingIsFolder || question.NewSize != 0)
    ShowSize(dialog, IDC_REPLACE_NEW_SIZE, static_cast<uint64_t>(question.NewSize));
}

BOOL OnReplaceInit(HWND dialog, LPARAM parameter) {
  const ReplaceQuestion& question = *reinterpret_cast<const ReplaceQuestion*>(parameter);
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, question.Name);
  SHFILEINFOA shell = {};
  SHGetFileInfoA(question.Name, 0, &shell, sizeof shell, SHGFI_ICON);
  SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(shell.hIcon), 0);
  // A file that has gone meanwhile shows only its name and icon.
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(question.Name, &found);
  if (search == INVALID_HANDLE_VALUE) return TRUE;
  FindClose(search);
  ShowExistingFile(dialog, found);
  SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(shell.hIcon), 0);
  ShowNewFile(dialog, question, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  // The focus goes to the first tab stop: Yes.
  return TRUE;
}

// The icon came from the shell for this dialog; both controls show the one
// handle.
void EndReplace(HWND dialog, int result) {
  const HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, result);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) return OnReplaceInit(dialog, lParam);
  if (message != WM_COMMAND) return FALSE;
  for (const ReplaceButton& button : REPLACE_BUTTONS) {
    if (LOWORD(wParam) == button.Id) {
      EndReplace(dialog, button.Result);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- RENAMEDLG ----

// The new-name field's text is read with this limit: 79 characters.
constexpr int RENAME_TEXT_LIMIT = 80;

struct RenameQuestion {
  char* Name;
  int Size;  // at most RENAME_TEXT_LIMIT
};

BOOL OnRenameInit(HWND dialog, LPARAM parameter) {
  SetWindowLongPtrA(dialog, DWLP_USER, parameter);
  const RenameQuestion& question = *reinterpret_cast<const RenameQuestion*>(parameter);
  SetDlgItemTextA(dialog, IDC_RENAME_OLD, question.Name);
  SetDlgItemTextA(dialog, IDC_RENAME_NEW, question.Name);
  // Typing starts in the new name, not in the read-only old one.
  SetFocus(GetDlgItem(dialog, IDC_RENAME_NEW));
  return FALSE;
}

void OnRenameOk(HWND dialog) {
  const RenameQuestion& question = *reinterpret_cast<const RenameQuestion*>(GetWindowLongPtrA(dialog, DWLP_USER));
  SendDlgItemMessageA(dialog, IDC_RENAME_NEW, WM_GETTEXT, static_cast<WPARAM>(question.Size),
                      reinterpret_cast<LPARAM>(question.Name));
  EndDialog(dialog, 1);
}

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, "RENAMEDLG");
  if (message == WM_INITDIALOG) return OnRenameInit(dialog, lParam);
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    OnRenameOk(dialog);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int FrontEndAskReplace(const char* name, int64_t newSize, uint32_t newDosTime, bool) {
  char shown[NAME_SIZE];
  lstrcpynA(shown, name, sizeof shown);
  for (char* p = shown; *p != 0; p++)
    if (*p == '/') *p = '\\';
  ReplaceQuestion question = {shown, newSize, newDosTime};
  const INT_PTR result = DialogBoxParamA(g_Win32Ui.Instance, "REPLACEFILEDLG", g_Win32Ui.StartDialog,
                                         ReplaceDialogProc, reinterpret_cast<LPARAM>(&question));
  return result == -1 ? REPLACE_NOT_SHOWN : static_cast<int>(result);
}

// OK gives the new field's text, cut to 79 characters; Cancel, the close
// box and a dialog that cannot be made leave name as it was.
bool FrontEndAskRename(char* name, size_t size) {
  if (size == 0) return false;
  RenameQuestion question = {name, size < static_cast<size_t>(RENAME_TEXT_LIMIT) ? static_cast<int>(size)
                                                                                  : RENAME_TEXT_LIMIT};
  return DialogBoxParamA(g_Win32Ui.Instance, "RENAMEDLG", g_Win32Ui.StartDialog, RenameDialogProc,
                         reinterpret_cast<LPARAM>(&question)) == 1;
}
