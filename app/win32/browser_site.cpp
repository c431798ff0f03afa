// The text viewer's host object (see browser_site.h).
#include "app/win32/browser_site.h"

// ---- IUnknown ----

STDMETHODIMP BrowserSite::QueryInterface(REFIID id, void** result) {
  if (result == nullptr) return E_POINTER;
  // Each of the four bases brings its own IUnknown, so a plain cast would be ambiguous. IUnknown
  // goes through IOleClientSite every time, because COM compares IUnknown pointers to tell whether
  // two interfaces belong to one object.
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IOleClientSite))
    *result = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(id, IID_IOleInPlaceSite))
    *result = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(id, IID_IOleInPlaceFrame))
    *result = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(id, IID_IDispatch))
    *result = static_cast<IDispatch*>(this);
  else {
    *result = nullptr;
    // A refused interface leaves a null pointer behind, as COM requires, and does not touch the
    // count.
    return E_NOINTERFACE;
  }
  // The pointer handed out carries a reference of its own, which the caller gives back with
  // Release.
  AddRef();
  return S_OK;
}

// A plain increment, not an interlocked one, so references must be taken and dropped on one
// thread.
STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return ++References; }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  // The count is copied first because the member no longer exists after the delete. With the
  // creator's reference and one from QueryInterface the count is 2; the two Release calls give 1,
  // then 0, and the second ends the object.
  const ULONG left = --References;
  if (left == 0) delete this;
  return left;
}

// ---- IOleClientSite ----

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetContainer(IOleContainer** container) {
  // The out pointer is cleared even though the call fails, so the caller holds no stale container.
  if (container != nullptr) *container = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }

STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }

STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---- IOleWindow ----

STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
  *window = Parent;
  // S_FALSE: the viewer window is being torn down under the control.
  return IsWindow(Parent) ? S_OK : S_FALSE;
}

STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- IOleInPlaceSite ----

STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }

STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }

STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The control releases the frame it gets here. Without this reference, that release would use up
  // the one the creator holds.
  AddRef();
  *document = nullptr;
  // The control fills the viewer window, which the viewer keeps at the
  // placeholder's size.
  RECT client;
  // A client rectangle starts at 0, 0, so right and bottom are its width and height: a 400 by 300
  // client area gives 0, 0, 400, 300 for both rectangles below.
  GetClientRect(Parent, &client);
  SetRect(position, 0, 0, client.right, client.bottom);
  // Clip equals position, so no part of the control is cut off.
  SetRect(clip, 0, 0, client.right, client.bottom);
  frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
  frameInfo->fMDIApp = FALSE;
  frameInfo->hwndFrame = Parent;
  // No accelerator table, which goes with the entry count of 0 below.
  frameInfo->haccel = nullptr;
  frameInfo->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }

STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }

// The new rectangle is accepted but not applied; nothing is moved or stored here.
STDMETHODIMP BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

// ---- IOleInPlaceFrame ----

STDMETHODIMP BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }

// Status text is dropped, yet reported as a success.
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }

STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

// ---- IDispatch: no properties, no methods ----

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // Only the first entry, the member's own name, is marked unknown; a count of 0 or a null array
  // is left alone.
  if (count > 0 && ids != nullptr) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  // Requests for ambient properties also arrive here and get this answer; the result and exception
  // arguments stay unwritten.
  return DISP_E_MEMBERNOTFOUND;
}
