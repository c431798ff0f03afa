// The text viewer (see text_viewer.h).
//
// ShowText makes a new viewer window for every text; the window's creation
// creates the browser control and loads the document, its destruction takes
// the control down again. Whether the document arrived decides, once the
// window exists, between the browser and the plain-text fallback.
#include "app/win32/text_viewer.h"

#include <ole2.h>

#include <cstdlib>
#include <cstring>

#include "app/html_text.h"
#include "app/win32/browser_site.h"
#include "app/win32/win32_ui.h"
#include "platform/charset.h"
#include "platform/tick_count.h"
#include "report/error_reporter.h"

namespace {

const char VIEWER_CLASS[] = "KivHtmlClassName";
// How long the control may take to make its document before the text is
// shown as plain text instead.
constexpr uint32_t DOCUMENT_WAIT_MS = 10000;
// Windows 95 is the non-NT system below this build number; it has no UTF-8.
constexpr DWORD FIRST_BUILD_AFTER_WINDOWS_95 = 1998;

const char HTML_START[] = "<html>";
const char HTML_END[] = "</html>";
const char CHARSET_HEAD[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char CHARSET_UTF8[] = "utf-8\"></head>";
const unsigned char UTF8_BOM[3] = {0xEF, 0xBB, 0xBF};

HtmlTextViewer* ViewerOf(HWND window) {
  return reinterpret_cast<HtmlTextViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

bool IsWindows95() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId != VER_PLATFORM_WIN32_NT &&
         (info.dwBuildNumber & 0xFFFF) < FIRST_BUILD_AFTER_WINDOWS_95;
}

template <typename Interface>
Interface* QueryControl(IUnknown* control, REFIID id) {
  void* result = nullptr;
  if (control == nullptr || FAILED(control->QueryInterface(id, &result))) return nullptr;
  return static_cast<Interface*>(result);
}

// The block's text from ANSI into UTF-8 behind a byte-order mark. The
// conversion is only written when all of it fits, so a failure leaves the
// block as it was.
bool ConvertToUtf8(char* block, size_t size) {
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, block, -1, nullptr, 0);
  if (wideLength <= 0) return false;
  WCHAR* wide = new WCHAR[wideLength];
  bool converted = false;
  if (MultiByteToWideChar(CP_ACP, 0, block, -1, wide, wideLength) == wideLength) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length > 0 && static_cast<size_t>(length) <= size - sizeof UTF8_BOM) {
      converted = WideCharToMultiByte(CP_UTF8, 0, wide, -1, block + sizeof UTF8_BOM, length, nullptr, nullptr) ==
                  length;
      if (converted) std::memcpy(block, UTF8_BOM, sizeof UTF8_BOM);
    }
  }
  delete[] wide;
  return converted;
}

// Writes the document of the text into the zero-filled block of size bytes:
// an HTML element with, where the system has UTF-8, a charset declaration,
// and the text dressed as HTML when it is plain text.
void BuildDocument(char* block, size_t size, const char* text) {
  const bool html = LooksLikeHtml(text);
  const bool utf8 = !IsWindows95();
  char* end = block;
  const auto append = [&](const char* part) {
    const size_t length = std::strlen(part);
    std::memcpy(end, part, length);
    end += length;
  };
  append(HTML_START);
  if (utf8) {
    append(CHARSET_HEAD);
    append(CHARSET_UTF8);
  }
  const char* body = text;
  while (*body == ' ') body++;
  // A text that is a whole page already gets no second html element.
  if (CompareNoCaseN(body, HTML_START, sizeof HTML_START - 1) == 0) {
    append(body + sizeof HTML_START - 1);
  } else {
    append(text);
    append(HTML_END);
  }
  if (!html) PlainTextToHtml(block);
  // Where the text cannot be had in UTF-8, the declaration names no valid
  // character set rather than a wrong one. (The first "utf-8" of the block
  // is the declaration's: only PlainTextToHtml's style comes before it.)
  if (utf8 && !ConvertToUtf8(block, size)) *std::strstr(block, CHARSET_UTF8) = '_';
}

// Waits, dispatching what comes, until the control has made its document
// from the blank page.
IDispatch* WaitForDocument(IWebBrowser2* browser) {
  const uint32_t start = TickCount();
  for (;;) {
    IDispatch* document = nullptr;
    if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr) return document;
    if (TickCount() - start >= DOCUMENT_WAIT_MS) return nullptr;
    PumpOneMessage();
  }
}

bool LoadDocument(IWebBrowser2* browser, const char* text) {
  VARIANT none;
  VariantInit(&none);
  BSTR blank = SysAllocString(L"about:blank");
  browser->Navigate(blank, &none, &none, &none, &none);
  SysFreeString(blank);

  const size_t size = PlainTextToHtmlCapacity(std::strlen(text));
  HGLOBAL memory = GlobalAlloc(GHND, size);
  if (memory == nullptr) return false;
  char* block = static_cast<char*>(GlobalLock(memory));
  if (block == nullptr) {
    GlobalFree(memory);
    return false;
  }
  BuildDocument(block, size, text);
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return false;
  }

  bool loaded = false;
  IDispatch* document = WaitForDocument(browser);
  if (document != nullptr) {
    IPersistStreamInit* persist = QueryControl<IPersistStreamInit>(document, IID_IPersistStreamInit);
    if (persist != nullptr) {
      loaded = SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
  return loaded;
}

// The control in the new viewer window, activated in place, with the
// viewer's text loaded. DocumentLoaded tells whether all of it worked.
void CreateBrowser(HtmlTextViewer& viewer, HWND window) {
  // The control of Windows NT 4 and earlier is not used.
  const int version = GetWindowsVersion();
  if (version != 0 && version < 5) return;
  BrowserSite* site = new BrowserSite(window);
  viewer.Site = site;
  CLSID id;
  void* control = nullptr;
  if (FAILED(CLSIDFromString(L"Shell.Explorer", &id)) ||
      FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, &control)))
    return;
  site->Control = static_cast<IUnknown*>(control);
  IOleObject* object = QueryControl<IOleObject>(site->Control, IID_IOleObject);
  if (object == nullptr) return;
  object->SetClientSite(site);
  IPersistStreamInit* persist = QueryControl<IPersistStreamInit>(site->Control, IID_IPersistStreamInit);
  if (persist != nullptr) {
    persist->InitNew();
    persist->Release();
  }
  // A control that cannot be placed in the window would show nothing.
  bool placed = SUCCEEDED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, &site->Position));
  if (placed) {
    object->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, window, &site->Position);
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, window, &site->Position);
  }
  object->Release();
  if (!placed) return;
  viewer.Browser = QueryControl<IWebBrowser2>(site->Control, IID_IWebBrowser2);
  if (viewer.Browser == nullptr) return;
  viewer.Browser->put_Offline(VARIANT_TRUE);
  viewer.DocumentLoaded = LoadDocument(viewer.Browser, viewer.Text);
}

// The control is told to let go of everything before the last references
// to it and to the site are given up.
void DestroyBrowser(HtmlTextViewer& viewer) {
  if (viewer.Browser != nullptr) viewer.Browser->Release();
  viewer.Browser = nullptr;
  BrowserSite* site = viewer.Site;
  viewer.Site = nullptr;
  if (site == nullptr) return;
  IUnknown* control = site->Control;
  site->Control = nullptr;
  if (control != nullptr) {
    IOleObject* object = QueryControl<IOleObject>(control, IID_IOleObject);
    if (object != nullptr) {
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    IOleInPlaceObject* inPlace = QueryControl<IOleInPlaceObject>(control, IID_IOleInPlaceObject);
    if (inPlace != nullptr) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    control->Release();
  }
  site->Release();
}

void ResizeBrowser(HtmlTextViewer& viewer, int width, int height) {
  if (viewer.Site == nullptr) return;
  IOleInPlaceObject* inPlace = QueryControl<IOleInPlaceObject>(viewer.Site->Control, IID_IOleInPlaceObject);
  if (inPlace == nullptr) return;
  const RECT area = {0, 0, width, height};
  inPlace->SetObjectRects(&area, &area);
  inPlace->Release();
}

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HtmlTextViewer* viewer = ViewerOf(window);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
      break;
    case WM_CREATE:
      if (viewer != nullptr) CreateBrowser(*viewer, window);
      break;
    case WM_DESTROY:
      if (viewer != nullptr) {
        DestroyBrowser(*viewer);
        // Also when the dialog takes the window down with it.
        if (viewer->Window == window) viewer->Window = nullptr;
      }
      break;
    case WM_SIZE:
      if (viewer != nullptr) ResizeBrowser(*viewer, LOWORD(lParam), HIWORD(lParam));
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterViewerClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = ViewerWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = VIEWER_CLASS;
  // A second registration fails and leaves the first in place.
  RegisterClassA(&windowClass);
}

void ShowPlainText(HWND placeholder, const char* text) {
  char* plain = PlainTextVersion(text);
  ShowWindow(placeholder, SW_SHOW);
  SetWindowTextA(placeholder, plain);
  std::free(plain);
}

}  // namespace

void ShowText(HtmlTextViewer& viewer, HINSTANCE instance, HWND placeholder, const char* text) {
  if (!viewer.OleReady) {
    // The folder browser's new style needs OLE as well; the viewer is the
    // first to want it.
    OleInitialize(nullptr);
    viewer.OleReady = true;
  }
  viewer.DocumentLoaded = false;
  if (placeholder == nullptr || text == nullptr) return;
  ShowWindow(placeholder, SW_HIDE);
  viewer.Instance = instance;
  RegisterViewerClass(instance);
  viewer.Text = text;
  HWND parent = GetParent(placeholder);
  RECT area;
  GetWindowRect(placeholder, &area);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&area), 2);
  DestroyViewerWindow(viewer);
  viewer.Window = CreateWindowExA(0, VIEWER_CLASS, nullptr, WS_CHILD, area.left + 1, area.top,
                                  area.right - area.left - 2, area.bottom - area.top, parent, nullptr, instance,
                                  &viewer);
  if (viewer.Window != nullptr) {
    ShowWindow(viewer.Window, SW_SHOW);
    UpdateWindow(viewer.Window);
  }
  viewer.Text = nullptr;
  if (viewer.DocumentLoaded) return;
  DestroyViewerWindow(viewer);
  ShowPlainText(placeholder, text);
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
