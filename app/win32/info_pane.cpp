// The information pane (see info_pane.h).
#include "app/win32/info_pane.h"

#include <richedit.h>

#include "app/win32/win32_ui.h"
#include "resources/dialog_ids.h"

namespace {

// Room for the lines of the largest archives (the rich-text control's
// own default is 32 K characters).
constexpr LPARAM PANE_TEXT_LIMIT = 4194304;
// A position past any text: selecting it puts the caret at the end.
constexpr WPARAM PANE_END = 100000000;
const COLORREF ERROR_LINE_COLOR = RGB(160, 0, 0);

void MoveCaretToEnd(HWND pane) { SendMessageA(pane, EM_SETSEL, PANE_END, PANE_END); }

}  // namespace

void ReplaceWithRichEdit(HWND dialog) {
  HWND old = GetDlgItem(dialog, IDC_START_INFO);
  if (old == nullptr) return;
  RECT rect;
  GetWindowRect(old, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  const DWORD style =
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;
  HWND rich = CreateWindowExA(0, "RichEdit", "", style, rect.left, rect.top, rect.right - rect.left + 1,
                              rect.bottom - rect.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_START_INFO)), g_Win32Ui.Instance,
                              nullptr);
  if (rich == nullptr) {
    // The template's control serves; it only has to refuse typing.
    SendMessageA(old, EM_SETREADONLY, TRUE, 0);
    return;
  }
  // Right after the old control, so that the tab order stays the template's.
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
  DestroyWindow(old);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, PANE_TEXT_LIMIT);
}

void AppendInfoText(HWND pane, const char* text, bool highlight) {
  if (pane == nullptr) return;
  MoveCaretToEnd(pane);
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD;
  if (highlight) {
    format.dwEffects &= ~static_cast<DWORD>(CFE_AUTOCOLOR);
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = ERROR_LINE_COLOR;
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  MoveCaretToEnd(pane);
  if (highlight) {
    // The line break, and whatever follows, in the default format again.
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~static_cast<DWORD>(CFE_BOLD);
    SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void ClearInfoPane(HWND pane) {
  if (pane == nullptr) return;
  SendMessageA(pane, EM_SETSEL, 0, -1);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}
