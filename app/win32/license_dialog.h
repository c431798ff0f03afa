// The licence question (LICENSEDLG), in the start dialog's frame.
#pragma once

#include "app/flow/flow_front_end.h"
#include "platform/win32/win32_api.h"

// Runs the script's licence phase inside the dialog (for its caption and
// text) and waits for Accept or Decline when there is a text. Decline also
// when the dialog cannot be made, so that nothing is installed under a
// licence nobody saw.
LicenseAnswer AskLicense(HWND owner, const char* script);
