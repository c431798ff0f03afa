// The text viewer of the start and licence dialogs: a text is shown as HTML
// in the system's browser control, hosted in a child window of our own laid
// over a placeholder control. Where the control cannot be had (Windows NT 4
// and earlier, no control registered, no document within 10 seconds), the
// text is made HTML if it is not, turned into plain text and put into the
// placeholder itself.
#pragma once

#include "platform/win32/win32_api.h"

#include <exdisp.h>

class BrowserSite;

struct HtmlTextViewer {
  HINSTANCE Instance = nullptr;    // owner of the window class and window
  HWND Window = nullptr;           // the viewer's own window over the placeholder, if any
  BrowserSite* Site = nullptr;     // hosts the control while the window exists
  IWebBrowser2* Browser = nullptr;  // the control's browser interface, while it exists
  const char* Text = nullptr;      // the text being shown, during ShowText only (not owned)
  bool OleReady = false;           // OleInitialize was called for this viewer
  bool DocumentLoaded = false;     // the last ShowText loaded its document into the control
};

void ShowText(HtmlTextViewer& viewer, HINSTANCE instance, HWND placeholder, const char* text);
// Removes the viewer's window, if there is one (the first line of the
// information pane takes the place of the start text).
void DestroyViewerWindow(HtmlTextViewer& viewer);
// At the program's end.
void DestroyViewer(HtmlTextViewer& viewer);
