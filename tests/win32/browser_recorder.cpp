// A stand-in for the system's browser control, for the text viewer's tests
// under Wine (which has no browser engine there): an in-process COM server
// that the test registers, in a prefix of its own, under the browser's
// class. It plays the control's side of the hosting protocol, talks to the
// viewer's site as a control does, and writes every call it receives, one
// line each, into the file named by OSTREL_RECORDER_LOG:
//
//   N create                      the Nth control was made (N counts from 1)
//   N SetClientSite site|none
//   N InitNew
//   N DoVerb VERB CLASS RECT      verb number, class of the window given, the rectangle
//   N context ...                 what the site's GetWindowContext gave
//   N put_Offline VALUE
//   N Navigate URL ARGUMENTS
//   N get_Document
//   N document InitNew
//   N document Load BYTES         the stream's bytes also go to LOG.docN
//   N SetObjectRects RECT         "client" when it is the window's client area
//   N Close OPTION, N UIDeactivate, N InPlaceDeactivate
//   N site released, R left       the control let go of its last site reference
//   N control freed, N document freed
//   end: K objects alive          when the DLL is unloaded or the process ends
//
// OSTREL_RECORDER_FAIL=create|DoVerb|get_Document|Load makes that step
// fail: creation is refused, every DoVerb fails, Load fails, and
// get_Document never has a document, while the module's millisecond clock
// (its import of GetTickCount, patched) moves on by one second at every
// call, so that the viewer's 10 s limit passes without the test waiting.
// Calls of the browser interface that the viewer should never make end
// the process with code 97 after a line "unexpected call".
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

HINSTANCE g_Module = nullptr;
LONG g_Alive = 0;    // controls and documents not yet freed
int g_Controls = 0;  // controls made so far
DWORD g_ClockOffset = 0;
DWORD(WINAPI* g_RealTickCount)() = nullptr;

bool Failing(const char* step) {
  char value[64] = {};
  return GetEnvironmentVariableA("OSTREL_RECORDER_FAIL", value, sizeof value) > 0 && std::strcmp(value, step) == 0;
}

void AppendToFile(const char* suffix, const void* data, DWORD size) {
  char path[MAX_PATH] = {};
  if (GetEnvironmentVariableA("OSTREL_RECORDER_LOG", path, MAX_PATH - 16) == 0) return;
  lstrcatA(path, suffix);
  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, data, size, &written, nullptr);
  CloseHandle(file);
}

void Log(int control, const char* format, ...) {
  char line[512];
  int used = control > 0 ? wsprintfA(line, "%d ", control) : 0;
  va_list arguments;
  va_start(arguments, format);
  used += wvsprintfA(line + used, format, arguments);
  va_end(arguments);
  line[used++] = '\n';
  AppendToFile("", line, static_cast<DWORD>(used));
}

[[noreturn]] void Unexpected() {
  Log(0, "unexpected call");
  ExitProcess(97);
}

// The module's clock: the real one plus what the failing get_Document
// added.
DWORD WINAPI FakeTickCount() { return g_RealTickCount() + g_ClockOffset; }

// Points the main module's import of kernel32's GetTickCount at the fake
// clock.
void PatchClock() {
  if (g_RealTickCount != nullptr) return;
  g_RealTickCount = GetTickCount;
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name != 0;
       library++) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + library->Name), "kernel32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; names++, slots++) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(name->Name), "GetTickCount") != 0) continue;
      DWORD old = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&FakeTickCount);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
    }
  }
}

// The class name of a window, or "none".
const char* ClassOf(HWND window, char* name, int size) {
  if (window == nullptr || GetClassNameA(window, name, size) == 0) lstrcpyA(name, "none");
  return name;
}

// A rectangle as "client" when it is the client area of the window, else
// as its four numbers.
const char* RectText(const RECT* rect, HWND window, char* text) {
  if (rect == nullptr) return lstrcpyA(text, "null");
  RECT client = {};
  if (window != nullptr && GetClientRect(window, &client) && EqualRect(&client, rect)) return lstrcpyA(text, "client");
  wsprintfA(text, "%d,%d,%d,%d", static_cast<int>(rect->left), static_cast<int>(rect->top),
            static_cast<int>(rect->right), static_cast<int>(rect->bottom));
  return text;
}

// Every slot of a vtable that the test does not expect to be called.
template <typename Vtbl>
void FillUnexpected(Vtbl& table) {
  void** slots = reinterpret_cast<void**>(&table);
  for (size_t i = 0; i < sizeof table / sizeof(void*); i++) slots[i] = reinterpret_cast<void*>(&Unexpected);
}

// ---- The document: IDispatch and IPersistStreamInit ----

struct Document {
  IDispatch Dispatch;
  IPersistStreamInit Persist;
  LONG References;
  int Control;
};

Document* DocumentOf(IDispatch* self) { return reinterpret_cast<Document*>(self); }
Document* DocumentOf(IPersistStreamInit* self) {
  return reinterpret_cast<Document*>(reinterpret_cast<BYTE*>(self) - offsetof(Document, Persist));
}

HRESULT DocumentQuery(Document* document, REFIID id, void** result) {
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch))
    *result = &document->Dispatch;
  else if (IsEqualIID(id, IID_IPersistStreamInit))
    *result = &document->Persist;
  else {
    *result = nullptr;
    return E_NOINTERFACE;
  }
  document->References++;
  return S_OK;
}

ULONG DocumentRelease(Document* document) {
  const ULONG left = static_cast<ULONG>(--document->References);
  if (left == 0) {
    Log(document->Control, "document freed");
    delete document;
    g_Alive--;
  }
  return left;
}

HRESULT STDMETHODCALLTYPE DispatchQuery(IDispatch* self, REFIID id, void** result) {
  return DocumentQuery(DocumentOf(self), id, result);
}
ULONG STDMETHODCALLTYPE DispatchAddRef(IDispatch* self) { return ++DocumentOf(self)->References; }
ULONG STDMETHODCALLTYPE DispatchRelease(IDispatch* self) { return DocumentRelease(DocumentOf(self)); }

HRESULT STDMETHODCALLTYPE PersistQuery(IPersistStreamInit* self, REFIID id, void** result) {
  return DocumentQuery(DocumentOf(self), id, result);
}
ULONG STDMETHODCALLTYPE PersistAddRef(IPersistStreamInit* self) { return ++DocumentOf(self)->References; }
ULONG STDMETHODCALLTYPE PersistRelease(IPersistStreamInit* self) { return DocumentRelease(DocumentOf(self)); }

HRESULT STDMETHODCALLTYPE DocumentInitNew(IPersistStreamInit* self) {
  Log(DocumentOf(self)->Control, "document InitNew");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DocumentLoad(IPersistStreamInit* self, IStream* stream) {
  const int control = DocumentOf(self)->Control;
  char suffix[16];
  wsprintfA(suffix, ".doc%d", control);
  DWORD total = 0;
  for (;;) {
    char chunk[4096];
    ULONG got = 0;
    if (FAILED(IStream_Read(stream, chunk, sizeof chunk, &got)) || got == 0) break;
    AppendToFile(suffix, chunk, got);
    total += got;
  }
  Log(control, "document Load %lu", total);
  return Failing("Load") ? E_FAIL : S_OK;
}

IDispatchVtbl g_DispatchTable;
IPersistStreamInitVtbl g_DocumentPersistTable;

IDispatch* NewDocument(int control) {
  Document* document = new Document;
  document->Dispatch.lpVtbl = &g_DispatchTable;
  document->Persist.lpVtbl = &g_DocumentPersistTable;
  document->References = 1;
  document->Control = control;
  g_Alive++;
  return &document->Dispatch;
}

// ---- The control: IOleObject, IOleInPlaceObject, IPersistStreamInit, IWebBrowser2 ----

struct Control {
  IOleObject Object;
  IOleInPlaceObject InPlace;
  IPersistStreamInit Persist;
  IWebBrowser2 Browser;
  LONG References;
  int Number;
  IOleClientSite* Site;        // from SetClientSite
  IOleInPlaceSite* InPlaceSite;  // while active in place
  HWND Parent;
  HWND Face;                   // what it shows: a static text over the parent
};

template <typename Interface>
Control* ControlOf(Interface* self, size_t offset) {
  return reinterpret_cast<Control*>(reinterpret_cast<BYTE*>(self) - offset);
}
Control* ControlOf(IOleObject* self) { return ControlOf(self, offsetof(Control, Object)); }
Control* ControlOf(IOleInPlaceObject* self) { return ControlOf(self, offsetof(Control, InPlace)); }
Control* ControlOf(IPersistStreamInit* self) { return ControlOf(self, offsetof(Control, Persist)); }
Control* ControlOf(IWebBrowser2* self) { return ControlOf(self, offsetof(Control, Browser)); }

// The site's last reference given up: what the viewer still holds shows
// in the count Release returns.
void ReleaseSiteReference(Control* control, IUnknown* reference) {
  const ULONG left = reference->lpVtbl->Release(reference);
  if (control->Site == nullptr && control->InPlaceSite == nullptr)
    Log(control->Number, "site released, %lu left", left);
}

void LeaveSite(Control* control) {
  if (control->InPlaceSite != nullptr) {
    IOleInPlaceSite* inPlace = control->InPlaceSite;
    control->InPlaceSite = nullptr;
    IOleInPlaceSite_OnInPlaceDeactivate(inPlace);
    ReleaseSiteReference(control, reinterpret_cast<IUnknown*>(inPlace));
  }
  if (control->Face != nullptr) DestroyWindow(control->Face);
  control->Face = nullptr;
}

HRESULT ControlQuery(Control* control, REFIID id, void** result) {
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IOleObject))
    *result = &control->Object;
  else if (IsEqualIID(id, IID_IOleInPlaceObject))
    *result = &control->InPlace;
  else if (IsEqualIID(id, IID_IPersistStreamInit))
    *result = &control->Persist;
  else if (IsEqualIID(id, IID_IWebBrowser2))
    *result = &control->Browser;
  else {
    *result = nullptr;
    return E_NOINTERFACE;
  }
  control->References++;
  return S_OK;
}

ULONG ControlRelease(Control* control) {
  const ULONG left = static_cast<ULONG>(--control->References);
  if (left == 0) {
    LeaveSite(control);
    if (control->Site != nullptr) {
      IOleClientSite* site = control->Site;
      control->Site = nullptr;
      ReleaseSiteReference(control, reinterpret_cast<IUnknown*>(site));
    }
    Log(control->Number, "control freed");
    delete control;
    g_Alive--;
  }
  return left;
}

#define CONTROL_IUNKNOWN(Prefix, Interface)                                                 \
  HRESULT STDMETHODCALLTYPE Prefix##Query(Interface* self, REFIID id, void** result) {      \
    return ControlQuery(ControlOf(self), id, result);                                       \
  }                                                                                         \
  ULONG STDMETHODCALLTYPE Prefix##AddRef(Interface* self) { return ++ControlOf(self)->References; } \
  ULONG STDMETHODCALLTYPE Prefix##Release(Interface* self) { return ControlRelease(ControlOf(self)); }

CONTROL_IUNKNOWN(Object, IOleObject)
CONTROL_IUNKNOWN(InPlace, IOleInPlaceObject)
CONTROL_IUNKNOWN(ControlPersist, IPersistStreamInit)
CONTROL_IUNKNOWN(Browser, IWebBrowser2)

HRESULT STDMETHODCALLTYPE ObjectSetClientSite(IOleObject* self, IOleClientSite* site) {
  Control* control = ControlOf(self);
  Log(control->Number, "SetClientSite %s", site != nullptr ? "site" : "none");
  if (site != nullptr) IOleClientSite_AddRef(site);
  IOleClientSite* old = control->Site;
  control->Site = site;
  if (old != nullptr) ReleaseSiteReference(control, reinterpret_cast<IUnknown*>(old));
  return S_OK;
}

// In-place activation as a control does it: asks the site whether and
// where, and puts its face into the window the site names.
void ActivateInPlace(Control* control, IOleClientSite* site, HWND parent) {
  IOleInPlaceSite* inPlace = nullptr;
  if (control->InPlaceSite != nullptr || site == nullptr ||
      FAILED(IOleClientSite_QueryInterface(site, IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace))))
    return;
  control->InPlaceSite = inPlace;
  HWND window = nullptr;
  const HRESULT windowResult = IOleInPlaceSite_GetWindow(inPlace, &window);
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO info = {};
  info.cb = sizeof info;
  const HRESULT contextResult =
      IOleInPlaceSite_GetWindowContext(inPlace, &frame, &document, &position, &clip, &info);
  char windowClass[64], frameClass[64], positionText[48], clipText[48];
  Log(control->Number, "context window=%s(%s) can=%ld active=%ld result=%ld frame=%s document=%s pos=%s clip=%s cb=%u mdi=%d frame-window=%s accelerators=%u",
      ClassOf(window, windowClass, sizeof windowClass), window == parent ? "given" : "other",
      IOleInPlaceSite_CanInPlaceActivate(inPlace), IOleInPlaceSite_OnInPlaceActivate(inPlace), contextResult,
      frame != nullptr ? "site" : "none", document != nullptr ? "some" : "none", RectText(&position, parent, positionText),
      RectText(&clip, parent, clipText), info.cb, info.fMDIApp, ClassOf(info.hwndFrame, frameClass, sizeof frameClass),
      info.cAccelEntries);
  (void)windowResult;
  if (frame != nullptr) IOleInPlaceFrame_Release(frame);
  if (document != nullptr) IOleInPlaceUIWindow_Release(document);
  control->Face = CreateWindowExA(0, "STATIC", "Recording browser stand-in", WS_CHILD | WS_VISIBLE | SS_LEFT,
                                  position.left, position.top, position.right - position.left,
                                  position.bottom - position.top, parent, nullptr, g_Module, nullptr);
}

HRESULT STDMETHODCALLTYPE ObjectDoVerb(IOleObject* self, LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                       LPCRECT rect) {
  Control* control = ControlOf(self);
  char windowClass[64], rectText[48];
  Log(control->Number, "DoVerb %ld %s %s%s", verb, ClassOf(parent, windowClass, sizeof windowClass),
      RectText(rect, nullptr, rectText), site == control->Site ? "" : " (another site)");
  control->Parent = parent;
  if (Failing("DoVerb")) return E_FAIL;
  if (verb == OLEIVERB_INPLACEACTIVATE) ActivateInPlace(control, site, parent);
  if (verb == OLEIVERB_UIACTIVATE && control->InPlaceSite != nullptr) IOleInPlaceSite_OnUIActivate(control->InPlaceSite);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ObjectClose(IOleObject* self, DWORD option) {
  Log(ControlOf(self)->Number, "Close %lu", option);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ControlInitNew(IPersistStreamInit* self) {
  Log(ControlOf(self)->Number, "InitNew");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceGetWindow(IOleInPlaceObject* self, HWND* window) {
  *window = ControlOf(self)->Face;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceUIDeactivate(IOleInPlaceObject* self) {
  Control* control = ControlOf(self);
  Log(control->Number, "UIDeactivate");
  if (control->InPlaceSite != nullptr) IOleInPlaceSite_OnUIDeactivate(control->InPlaceSite, FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceDeactivate(IOleInPlaceObject* self) {
  Control* control = ControlOf(self);
  Log(control->Number, "InPlaceDeactivate");
  LeaveSite(control);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceSetObjectRects(IOleInPlaceObject* self, LPCRECT position, LPCRECT clip) {
  Control* control = ControlOf(self);
  char positionText[48], clipText[48];
  HWND window = control->Parent;
  Log(control->Number, "SetObjectRects %s %s", RectText(position, window, positionText),
      RectText(clip, window, clipText));
  if (control->Face != nullptr && position != nullptr)
    MoveWindow(control->Face, position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserNavigate(IWebBrowser2* self, BSTR url, VARIANT* flags, VARIANT* frame,
                                          VARIANT* postData, VARIANT* headers) {
  char address[256] = {};
  WideCharToMultiByte(CP_ACP, 0, url != nullptr ? url : L"(null)", -1, address, sizeof address, nullptr, nullptr);
  VARIANT* arguments[] = {flags, frame, postData, headers};
  bool empty = true;
  for (VARIANT* argument : arguments) empty = empty && (argument == nullptr || argument->vt == VT_EMPTY);
  Log(ControlOf(self)->Number, "Navigate %s %s", address, empty ? "no-arguments" : "arguments");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserGetDocument(IWebBrowser2* self, IDispatch** document) {
  Control* control = ControlOf(self);
  Log(control->Number, "get_Document");
  if (Failing("get_Document")) {
    PatchClock();
    g_ClockOffset += 1000;
    *document = nullptr;
    return S_OK;  // as a control that is still making its page
  }
  *document = NewDocument(control->Number);
  if (control->Face != nullptr) SetWindowTextA(control->Face, "Recording browser stand-in: document loaded");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserPutOffline(IWebBrowser2* self, VARIANT_BOOL offline) {
  Log(ControlOf(self)->Number, "put_Offline %d", offline);
  return S_OK;
}

IOleObjectVtbl g_ObjectTable;
IOleInPlaceObjectVtbl g_InPlaceTable;
IPersistStreamInitVtbl g_ControlPersistTable;
IWebBrowser2Vtbl g_BrowserTable;

void FillTables() {
  FillUnexpected(g_DispatchTable);
  g_DispatchTable.QueryInterface = DispatchQuery;
  g_DispatchTable.AddRef = DispatchAddRef;
  g_DispatchTable.Release = DispatchRelease;
  FillUnexpected(g_DocumentPersistTable);
  g_DocumentPersistTable.QueryInterface = PersistQuery;
  g_DocumentPersistTable.AddRef = PersistAddRef;
  g_DocumentPersistTable.Release = PersistRelease;
  g_DocumentPersistTable.InitNew = DocumentInitNew;
  g_DocumentPersistTable.Load = DocumentLoad;

  FillUnexpected(g_ObjectTable);
  g_ObjectTable.QueryInterface = ObjectQuery;
  g_ObjectTable.AddRef = ObjectAddRef;
  g_ObjectTable.Release = ObjectRelease;
  g_ObjectTable.SetClientSite = ObjectSetClientSite;
  g_ObjectTable.DoVerb = ObjectDoVerb;
  g_ObjectTable.Close = ObjectClose;
  FillUnexpected(g_InPlaceTable);
  g_InPlaceTable.QueryInterface = InPlaceQuery;
  g_InPlaceTable.AddRef = InPlaceAddRef;
  g_InPlaceTable.Release = InPlaceRelease;
  g_InPlaceTable.GetWindow = InPlaceGetWindow;
  g_InPlaceTable.UIDeactivate = InPlaceUIDeactivate;
  g_InPlaceTable.InPlaceDeactivate = InPlaceDeactivate;
  g_InPlaceTable.SetObjectRects = InPlaceSetObjectRects;
  FillUnexpected(g_ControlPersistTable);
  g_ControlPersistTable.QueryInterface = ControlPersistQuery;
  g_ControlPersistTable.AddRef = ControlPersistAddRef;
  g_ControlPersistTable.Release = ControlPersistRelease;
  g_ControlPersistTable.InitNew = ControlInitNew;
  FillUnexpected(g_BrowserTable);
  g_BrowserTable.QueryInterface = BrowserQuery;
  g_BrowserTable.AddRef = BrowserAddRef;
  g_BrowserTable.Release = BrowserRelease;
  g_BrowserTable.Navigate = BrowserNavigate;
  g_BrowserTable.get_Document = BrowserGetDocument;
  g_BrowserTable.put_Offline = BrowserPutOffline;
}

Control* NewControl() {
  Control* control = new Control();
  control->Object.lpVtbl = &g_ObjectTable;
  control->InPlace.lpVtbl = &g_InPlaceTable;
  control->Persist.lpVtbl = &g_ControlPersistTable;
  control->Browser.lpVtbl = &g_BrowserTable;
  control->References = 1;
  control->Number = ++g_Controls;
  g_Alive++;
  Log(control->Number, "create");
  return control;
}

// ---- The class factory ----

HRESULT STDMETHODCALLTYPE FactoryQuery(IClassFactory* self, REFIID id, void** result) {
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory)) {
    *result = self;
    return S_OK;
  }
  *result = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory*) { return 2; }
ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory*) { return 1; }

HRESULT STDMETHODCALLTYPE FactoryCreateInstance(IClassFactory*, IUnknown* outer, REFIID id, void** result) {
  *result = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (Failing("create")) {
    Log(0, "create refused");
    return E_OUTOFMEMORY;
  }
  Control* control = NewControl();
  const HRESULT found = ControlQuery(control, id, result);
  ControlRelease(control);
  return found;
}

HRESULT STDMETHODCALLTYPE FactoryLockServer(IClassFactory*, BOOL) { return S_OK; }

IClassFactoryVtbl g_FactoryTable = {FactoryQuery, FactoryAddRef, FactoryRelease, FactoryCreateInstance,
                                    FactoryLockServer};
IClassFactory g_Factory = {&g_FactoryTable};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID, REFIID id, void** result) {
  return FactoryQuery(&g_Factory, id, result);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_Alive == 0 ? S_OK : S_FALSE; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_Module = instance;
    FillTables();
  } else if (reason == DLL_PROCESS_DETACH) {
    Log(0, "end: %ld objects alive", g_Alive);
  }
  return TRUE;
}
