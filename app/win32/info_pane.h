// The start dialog's information pane (control 103): a read-only rich-text
// control in which progress lines appear in the default format and error
// lines bold and dark red.
#pragma once

#include "platform/win32/win32_api.h"

// Replaces the template's edit control by a rich-text control with the same
// id, place and tab position. Where the rich-text class is missing the
// template's control stays, made read-only.
void ReplaceWithRichEdit(HWND dialog);
// Appends one line, highlighted or not, and a line break in the default
// format.
void AppendInfoText(HWND pane, const char* text, bool highlight);
// Empties the pane.
void ClearInfoPane(HWND pane);
