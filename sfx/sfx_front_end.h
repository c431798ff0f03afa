// What the script and the installer actions need of the front end: window
// captions, the destination field, two message boxes and the start dialog's
// visibility. The Windows module's dialogs, the console module and the tests
// each provide these functions; the link decides which (no virtual dispatch).
//
// A UiWindow is the front end's own window handle (an HWND in the Windows
// module), passed through untouched. The script gets it with each phase and
// hands it back here; null means there is no window (the exit phase), and the
// script then makes none of the window calls.
#pragma once

using UiWindow = void*;

// Sets a window's caption: the start dialog's (Title) or the licence
// dialog's (License with a value).
void FrontEndSetCaption(UiWindow window, const char* text);
// Sets the text of the start dialog's destination field (control 101).
void FrontEndSetDestination(UiWindow dialog, const char* folder);
// Adds a folder to the destination field's drop-down list (CB_ADDSTRING).
void FrontEndAddDestinationChoice(UiWindow dialog, const char* folder);
// The TempMode question: a Yes/No box with a question icon owned by owner,
// with title as its caption. True only for Yes.
bool FrontEndAskYesNo(UiWindow owner, const char* question, const char* title);
// Ends the modal dialog with the given result (the start dialog after No to
// the TempMode question; the result is not used).
void FrontEndEndDialog(UiWindow dialog, int result);
// The box EnterDestination shows when the folder cannot be entered: an
// exclamation icon, owned by the start dialog when it exists.
void FrontEndShowErrorBox(const char* text, const char* caption);
// Hides the start dialog while a setup program is waited for. True when the
// dialog existed, was visible and is now hidden.
bool FrontEndHideStartDialog();
// Shows the start dialog again (SW_SHOWNORMAL) after FrontEndHideStartDialog.
void FrontEndShowStartDialog();
