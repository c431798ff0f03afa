// The text viewer's plain-text fallback (see text_viewer.h).
#include "app/win32/text_viewer.h"

#include <ole2.h>

#include <cstdlib>

#include "app/html_text.h"

void ShowText(HtmlTextViewer& viewer, HWND placeholder, const char* text) {
  if (!viewer.OleReady) {
    // The folder browser's new style needs OLE as well; the viewer is the
    // first to want it.
    OleInitialize(nullptr);
    viewer.OleReady = true;
  }
  viewer.DocumentLoaded = false;
  DestroyViewerWindow(viewer);
  viewer.Placeholder = placeholder;
  if (placeholder == nullptr || text == nullptr) return;
  char* plain = PlainTextVersion(text);
  ShowWindow(placeholder, SW_SHOW);
  SetWindowTextA(placeholder, plain);
  std::free(plain);
}

void DestroyViewerWindow(HtmlTextViewer& viewer) {
  if (viewer.Window != nullptr) DestroyWindow(viewer.Window);
  viewer.Window = nullptr;
}

void DestroyViewer(HtmlTextViewer& viewer) {
  DestroyViewerWindow(viewer);
  if (viewer.OleReady) OleUninitialize();
  viewer.OleReady = false;
}
