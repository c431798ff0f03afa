// The start dialog (STARTDLG): the text, the destination field with
// Browse, the progress bar, the information pane and Install / Cancel. The
// whole installation runs inside its handlers (app/flow/installer_flow.h);
// while it is open, g_Win32Ui.StartDialog is its window.
#pragma once

#include "platform/win32/win32_api.h"

// Runs the dialog modally; returns once it has ended. False when no dialog
// could be made (a system without a display).
bool ShowStartDialog();
// The flow without any window, for a system on which ShowStartDialog
// failed: a silent installation goes ahead as it would in the invisible
// dialog; one that waits for Install is cancelled, as nobody can press it.
void RunWithoutDialog();
// Appends a line to the information pane, clearing the start text on the
// dialog's first line. Dropped when the dialog does not exist.
void AppendStartDialogLine(const char* text, bool highlight);
// The termination path's dialog step: Install becomes "Close", the dialog
// is shown (in silent mode too) and messages flow until the user has
// closed it. Returns at once without a dialog.
void FinishStartDialog();
