// The Windows module's user-interface state and helpers: the module's
// handles, the libraries the dialogs need, the system version, and the
// destination field's folder browser and completion.
#pragma once

#include "platform/win32/win32_api.h"

#include <objidl.h>

#include "app/win32/text_viewer.h"
#include "sfx/sfx_front_end.h"

// Process-wide handles of the front end. StartDialog is the owner of every
// message box and prompt while it exists.
struct Win32Ui {
  HINSTANCE Instance = nullptr;
  HICON AppIcon = nullptr;
  HBITMAP AppBitmap = nullptr;
  HWND StartDialog = nullptr;
  HtmlTextViewer StartViewer;    // the start dialog's text
  HtmlTextViewer LicenseViewer;  // the licence text
  // Where the system can make no window at all, the flow runs against a
  // stand-in (WindowlessDialog) whose destination field is this text.
  char WindowlessDestination[1024] = {};
  bool WindowlessEnded = false;
  // The run ends with nobody to see it: the start dialog was closed during
  // the run, or the session ends. Its end waits for no "Close".
  bool Unwatched = false;
};
extern Win32Ui g_Win32Ui;

// The stand-in for the start dialog when none can be made; the seams take
// it for "no window" (WindowOf gives null) but keep its destination.
UiWindow WindowlessDialog();
// The window behind a handle of the seams: null for the stand-in.
HWND WindowOf(UiWindow window);

// What InitUserInterface obtained; ShutdownUserInterface gives it back.
struct UiLibraries {
  HMODULE RichEdit1 = nullptr;  // riched32.dll: the "RichEdit" class of the pane
  HMODULE RichEdit2 = nullptr;  // riched20.dll, which riched32 builds on
  IMalloc* ShellAllocator = nullptr;
};
extern UiLibraries g_UiLibraries;

// Ctrl+C, Ctrl+Break and a closed console (where the module has one), a
// start dialog closed during the run and the end of the session end the
// run the way a fatal error does
// (TerminateWithCode): the unfinished output and the temporary folder are
// deleted and the exit code is 255. The console's handler runs on a thread
// of its own and only notes the event: the start dialog is woken with
// WM_APP_INTERRUPT, and the run acts at its next poll.
constexpr UINT WM_APP_INTERRUPT = WM_APP + 0x4F;
void CatchInterrupts();
void EndRunIfInterrupted();

void InitUserInterface();
void ShutdownUserInterface();

// The NT major version, or 0 outside the NT family; asked once.
int GetWindowsVersion();

void EnableDialogItem(HWND dialog, int id, bool enable);

// The shell's folder browser, opened at the desktop. True when a file-system
// folder was chosen; folder is a NAME_SIZE buffer.
bool BrowseForDestination(HWND owner, const char* title, char* folder);
// Folder completion for the destination field's edit part, where the
// system has it.
void EnableAutoComplete(HWND field);
