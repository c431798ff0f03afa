// The licence question (LICENSEDLG), in the start dialog's frame.
#pragma once

#include "platform/win32/win32_api.h"

// Runs the script's licence phase inside the dialog (for its caption and
// text) and waits for Accept or Decline when there is a text. 1 Accept,
// also without a text; 0 Decline, also when the dialog cannot be made, so
// that nothing is installed under a licence nobody saw.
int AskLicense(HWND owner, const char* script);
