// The text viewer of the start and licence dialogs. A text is shown over a
// placeholder control; until the hosted browser control is built, every
// text takes the viewer's plain-text fallback: the text is made HTML if it
// is not, turned into plain text and put into the placeholder itself.
#pragma once

#include "platform/win32/win32_api.h"

struct HtmlTextViewer {
  HWND Window = nullptr;       // the viewer's own window over the placeholder, if any
  HWND Placeholder = nullptr;  // the control the text was last shown in
  bool OleReady = false;       // OleInitialize was called for this viewer
  bool DocumentLoaded = false;
};

void ShowText(HtmlTextViewer& viewer, HWND placeholder, const char* text);
// Removes the viewer's window, if there is one (the first line of the
// information pane takes the place of the start text).
void DestroyViewerWindow(HtmlTextViewer& viewer);
// At the program's end.
void DestroyViewer(HtmlTextViewer& viewer);
