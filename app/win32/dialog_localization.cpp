// Dialogs through the message table: texts translated by their English
// text and template name, sizes scaled by the template's scale entry, and
// the right-to-left layout.
//
// The scale is applied to the window rectangles the dialog manager made
// from the template, so a translation that needs room makes the dialog and
// every control wider (or taller) by the same percentage without knowing
// any dialog units.
#include "app/win32/dialog_localization.h"

namespace {

// More children than any template has; a loop in the list ends here.
constexpr int MAX_DIALOG_CHILDREN = 512;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// A window's text through the table; a window without text keeps none.
void TranslateWindowText(const MessageTable& table, HWND window, const char* templateName) {
  char text[TRANSLATED_DIALOG_TEXT_SIZE];
  if (GetWindowTextA(window, text, sizeof text) <= 0) return;
  TranslateText(table, text, text, sizeof text, templateName, TRANSLATE_DIALOG);
  SetWindowTextA(window, text);
}

}  // namespace

void TranslateDialog(const MessageTable& table, HWND dialog, const char* templateName) {
  if (table.Block == nullptr) return;  // English texts at their own size
  int horizontal = 100, vertical = 100;
  const bool scaled = GetDialogScale(table, templateName, horizontal, vertical);
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  const int frameWidth = Width(window) + 1 - Width(client);
  int frameHeight = Height(window) + 1 - Height(client);
  if (scaled)
    SetWindowPos(dialog, nullptr, 0, 0, Width(client) * horizontal / 100 + frameWidth,
                 Height(client) * vertical / 100 + frameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  TranslateWindowText(table, dialog, templateName);
  // What is left of the frame above the client area is the caption.
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  const HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int n = 0; child != nullptr && n < MAX_DIALOG_CHILDREN; n++) {
    TranslateWindowText(table, child, templateName);
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      SetWindowPos(child, nullptr, (r.left - window.left - frameWidth / 2) * horizontal / 100,
                   (r.top - window.top - frameHeight) * vertical / 100, (Width(r) + 1) * horizontal / 100,
                   (Height(r) + 1) * vertical / 100, SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

void LocalizeDialogMessage(HWND dialog, UINT message, const char* templateName) {
  if (message == WM_SETFONT && g_MessageTable.RightToLeft)
    SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  else if (message == WM_INITDIALOG)
    TranslateDialog(g_MessageTable, dialog, templateName);
}
