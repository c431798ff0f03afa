// The libraries the dialogs need, the system version test, and the
// destination field's folder browser and completion.
#include "app/win32/win32_ui.h"

#include <commctrl.h>
#include <shlobj.h>

#include "platform/base_types.h"

Win32Ui g_Win32Ui;
UiLibraries g_UiLibraries;

namespace {

char g_WindowlessTag;

// SHAutoComplete's flag for completing file-system folders only.
constexpr DWORD AUTOCOMPLETE_FOLDERS = 0x00000020;  // SHACF_FILESYS_DIRS
// InitCommonControlsEx with every class the library has.
constexpr DWORD ALL_CONTROL_CLASSES = 0x7FF;

using InitCommonControlsExCall = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
using AutoCompleteCall = HRESULT(WINAPI*)(HWND, DWORD);

}  // namespace

UiWindow WindowlessDialog() { return &g_WindowlessTag; }

HWND WindowOf(UiWindow window) { return window == &g_WindowlessTag ? nullptr : static_cast<HWND>(window); }

void InitUserInterface() {
  // The pane's "RichEdit" class comes from riched32, which on newer
  // systems is a shim over riched20; both stay loaded for the process.
  g_UiLibraries.RichEdit1 = LoadLibraryA("riched32.dll");
  g_UiLibraries.RichEdit2 = LoadLibraryA("riched20.dll");
  InitCommonControls();
  HMODULE controls = LoadLibraryA("COMCTL32.DLL");
  if (controls != nullptr) {
    const auto initEx =
        reinterpret_cast<InitCommonControlsExCall>(reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
    if (initEx != nullptr) {
      INITCOMMONCONTROLSEX classes;
      classes.dwSize = sizeof classes;
      classes.dwICC = ALL_CONTROL_CLASSES;
      initEx(&classes);
    }
    FreeLibrary(controls);
  }
  if (SHGetMalloc(&g_UiLibraries.ShellAllocator) != S_OK) g_UiLibraries.ShellAllocator = nullptr;
}

void ShutdownUserInterface() {
  if (g_UiLibraries.RichEdit1 != nullptr) FreeLibrary(g_UiLibraries.RichEdit1);
  if (g_UiLibraries.RichEdit2 != nullptr) FreeLibrary(g_UiLibraries.RichEdit2);
  if (g_UiLibraries.ShellAllocator != nullptr) g_UiLibraries.ShellAllocator->Release();
  g_UiLibraries = UiLibraries();
}

int GetWindowsVersion() {
  static int version = -1;
  if (version < 0) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    version = GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT
                  ? static_cast<int>(info.dwMajorVersion)
                  : 0;
  }
  return version;
}

void EnableDialogItem(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

bool BrowseForDestination(HWND owner, const char* title, char* folder) {
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title;
  // No root and no callback: the browser opens at the desktop.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (item == nullptr) return false;
  char path[MAX_PATH > NAME_SIZE ? MAX_PATH : NAME_SIZE] = {};
  const bool chosen = SHGetPathFromIDListA(item, path) && path[0] != 0;
  if (g_UiLibraries.ShellAllocator != nullptr) g_UiLibraries.ShellAllocator->Free(item);
  if (!chosen) return false;
  lstrcpynA(folder, path, NAME_SIZE);
  return true;
}

void EnableAutoComplete(HWND field) {
  if (GetWindowsVersion() < 5) return;
  static AutoCompleteCall autoComplete = nullptr;
  static bool lookedUp = false;
  if (!lookedUp) {
    lookedUp = true;
    // Only where the shell has loaded it already; it is not worth a load.
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi != nullptr)
      autoComplete =
          reinterpret_cast<AutoCompleteCall>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (autoComplete == nullptr || field == nullptr) return;
  char className[16];
  GetClassNameA(field, className, sizeof className);
  HWND edit = lstrcmpiA(className, "EDIT") == 0 ? field : FindWindowExA(field, nullptr, "EDIT", nullptr);
  if (edit != nullptr) autoComplete(edit, AUTOCOMPLETE_FOLDERS);
}
