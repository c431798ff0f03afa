// What the installer flow (installer_flow.h) needs of the front end beyond
// the error reporter's and the script's seams (report/front_end.h,
// sfx/sfx_front_end.h): the start dialog's text, the licence question, the
// controls that a run locks, and the end-of-run summary. The Windows module's
// dialogs and the console module each provide these; the link decides which.
#pragma once

#include "sfx/sfx_front_end.h"

// Shows a text (HTML or plain) in the start dialog's text area; a later call
// replaces it, and the first line of the information pane removes it.
void FrontEndShowStartText(UiWindow dialog, const char* text);
// The licence question (LICENSEDLG): runs the script's licence phase for
// its text and caption, and asks when there is a text.
enum LicenseAnswer { LICENSE_DECLINED = 0, LICENSE_ACCEPTED = 1, LICENSE_ABSENT = 2 };
LicenseAnswer FrontEndAskLicense(UiWindow dialog, const char* script);
// Install pressed: clears the information pane unless it shows error lines
// already, and gives it the keyboard focus.
void FrontEndPrepareInfoPane(UiWindow dialog);
// A run starts (running: Browse, the destination field and Install are
// disabled) or has ended (Install is enabled again).
void FrontEndLockForRun(UiWindow dialog, bool running);
// The end of a run with error lines: Install becomes "Close" and the
// summary (a message id, which the front end may word its own way) is
// shown in an error box.
void FrontEndShowRunSummary(UiWindow dialog, int messageId);
// Text of the command line's own (the help, a refusal, a listing), with
// its line breaks, to standard output (error: standard error). False when
// the module has none (a Windows program started from its icon).
bool FrontEndPrint(const char* text, bool error);
// A whole such text where FrontEndPrint had nowhere to go: a message box,
// with the exclamation icon for an error.
void FrontEndShowTextBox(const char* text, bool error);
