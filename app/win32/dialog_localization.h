// Translated and mirrored dialogs: what every dialog procedure of the module
// hands each message to first, with its template name.
#pragma once

#include "platform/win32/win32_api.h"

#include "app/message_table.h"

// Translates the caption and every child's text of a dialog and, where the
// block gives the template a scale, resizes the dialog and moves and sizes
// each child by it. Called once, at WM_INITDIALOG, before the dialog's own
// initialisation.
void TranslateDialog(const MessageTable& table, HWND dialog, const char* templateName);
// The hook at the top of every dialog procedure: at WM_SETFONT (sent while
// the dialog is made, before its controls) it mirrors a right-to-left
// dialog, at WM_INITDIALOG it translates the dialog.
void LocalizeDialogMessage(HWND dialog, UINT message, const char* templateName);
