// Guards the text viewer's host object as the browser control sees it: the
// four interfaces are one object with one reference count, and every
// method gives its fixed answer or the one about the viewer window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/win32/browser_site.h"

namespace {

// A window for the site to be about (message-only: no display needed);
// destroyed by the test that needs it gone.
HWND MakeWindow() {
  // The STATIC control has no border style, so its client area is the full 300 by 200. The unequal
  // sides would expose swapped right and bottom values, and the position 10, 20 differs from the
  // 0, 0 a client rectangle starts at.
  return CreateWindowExA(0, "STATIC", "", WS_CHILD, 10, 20, 300, 200, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Each test starts with one reference to Site, the one from its creation, and must hand back any
// others it takes, because TearDown expects its own Release to bring the count to 0.
class BrowserSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = MakeWindow();
    // A fatal failure here skips the test body, but TearDown still runs, with Site still null;
    // hence its null check.
    ASSERT_NE(Window, nullptr);
    Site = new BrowserSite(Window);
  }
  void TearDown() override {
    if (Site != nullptr) {
      // Nothing here deletes Site. The returned 0 shows that this was the last reference, so a
      // test that leaks one fails here.
      EXPECT_EQ(Site->Release(), 0u);
    }
    // A test may already have destroyed the window itself, so the handle is checked first. The
    // site is released before its window goes.
    if (IsWindow(Window)) DestroyWindow(Window);
  }
  HWND Window = nullptr;
  BrowserSite* Site = nullptr;
};

TEST_F(BrowserSiteTest, AnswersItsFourInterfacesAsOneObject) {
  // Expected holds the pointer after the cast to the base, since each interface base may sit at
  // its own address within the object. IUnknown must give the same pointer as IOleClientSite,
  // because COM identifies an object by its IUnknown pointer.
  struct Answer {
    const IID* Id;
    void* Expected;
  };
  const Answer answers[] = {
      {&IID_IUnknown, static_cast<IOleClientSite*>(Site)},
      {&IID_IOleClientSite, static_cast<IOleClientSite*>(Site)},
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(Site)},
      {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(Site)},
      {&IID_IDispatch, static_cast<IDispatch*>(Site)},
  };
  // Mirrors the object's count: 1 from SetUp, then one more for each successful QueryInterface, so
  // 6 after the five entries.
  ULONG references = 1;
  for (const Answer& answer : answers) {
    void* result = nullptr;
    EXPECT_EQ(Site->QueryInterface(*answer.Id, &result), S_OK);
    EXPECT_EQ(result, answer.Expected);
    references++;
  }
  // Each interface counts for the whole object.
  EXPECT_EQ(static_cast<IDispatch*>(Site)->AddRef(), references + 1);
  // The count went to 7 through IDispatch and comes back to 6 through IOleInPlaceFrame, which
  // separate counts per interface could not do.
  EXPECT_EQ(static_cast<IOleInPlaceFrame*>(Site)->Release(), references);
  // Gives back the five references of the queries: left runs from 6 down to 2 and Release answers
  // 5 down to 1, leaving the fixture's own.
  for (ULONG left = references; left > 1; left--) EXPECT_EQ(static_cast<IOleInPlaceSite*>(Site)->Release(), left - 1);

  // Starts as a non-null pointer, so the null check below proves that a refused query clears the
  // caller's variable.
  void* result = Site;
  EXPECT_EQ(Site->QueryInterface(IID_IOleObject, &result), E_NOINTERFACE);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(Site->QueryInterface(IID_IOleClientSite, nullptr), E_POINTER);
  // An answer of 2 shows that neither failed query above took a reference.
  EXPECT_EQ(Site->AddRef(), 2u);
  EXPECT_EQ(Site->Release(), 1u);
}

TEST_F(BrowserSiteTest, GivesTheFixedAnswers) {
  // Each row wraps its call in a lambda, so methods with different parameters fit one table; Name
  // tells in a failure message which row broke.
  struct Call {
    const char* Name;
    HRESULT Expected;
    std::function<HRESULT()> Make;
  };
  // Both interfaces inherit ContextSensitiveHelp from IOleWindow, so the table calls it once
  // through each pointer to cover both routes.
  IOleInPlaceSite* inPlace = Site;
  IOleInPlaceFrame* frame = Site;
  // The lambdas capture rect and message by reference, so both must live until the loop below has
  // made the calls.
  RECT rect = {};
  MSG message = {};
  const Call calls[] = {
      {"SaveObject", E_NOTIMPL, [&] { return Site->SaveObject(); }},
      {"GetMoniker", E_NOTIMPL, [&] { IMoniker* m = nullptr; return Site->GetMoniker(0, 0, &m); }},
      {"GetContainer", E_NOINTERFACE, [&] { IOleContainer* c = nullptr; return Site->GetContainer(&c); }},
      {"ShowObject", S_OK, [&] { return Site->ShowObject(); }},
      {"OnShowWindow", S_OK, [&] { return Site->OnShowWindow(TRUE); }},
      {"RequestNewObjectLayout", E_NOTIMPL, [&] { return Site->RequestNewObjectLayout(); }},
      {"ContextSensitiveHelp (site)", E_NOTIMPL, [&] { return inPlace->ContextSensitiveHelp(TRUE); }},
      {"ContextSensitiveHelp (frame)", E_NOTIMPL, [&] { return frame->ContextSensitiveHelp(TRUE); }},
      {"CanInPlaceActivate", S_OK, [&] { return Site->CanInPlaceActivate(); }},
      {"OnInPlaceActivate", S_OK, [&] { return Site->OnInPlaceActivate(); }},
      {"OnUIActivate", S_OK, [&] { return Site->OnUIActivate(); }},
      {"Scroll", E_NOTIMPL, [&] { return Site->Scroll(SIZE{1, 1}); }},
      {"OnUIDeactivate", E_NOTIMPL, [&] { return Site->OnUIDeactivate(FALSE); }},
      {"OnInPlaceDeactivate", S_OK, [&] { return Site->OnInPlaceDeactivate(); }},
      {"DiscardUndoState", E_NOTIMPL, [&] { return Site->DiscardUndoState(); }},
      {"DeactivateAndUndo", E_NOTIMPL, [&] { return Site->DeactivateAndUndo(); }},
      {"OnPosRectChange", S_OK, [&] { return Site->OnPosRectChange(&rect); }},
      {"GetBorder", E_NOTIMPL, [&] { return Site->GetBorder(&rect); }},
      {"RequestBorderSpace", E_NOTIMPL, [&] { return Site->RequestBorderSpace(&rect); }},
      {"SetBorderSpace", E_NOTIMPL, [&] { return Site->SetBorderSpace(&rect); }},
      {"SetActiveObject", E_NOTIMPL, [&] { return Site->SetActiveObject(nullptr, nullptr); }},
      {"InsertMenus", E_NOTIMPL, [&] { return Site->InsertMenus(nullptr, nullptr); }},
      {"SetMenu", E_NOTIMPL, [&] { return Site->SetMenu(nullptr, nullptr, nullptr); }},
      {"RemoveMenus", E_NOTIMPL, [&] { return Site->RemoveMenus(nullptr); }},
      {"SetStatusText", S_OK, [&] { return Site->SetStatusText(L"busy"); }},
      {"EnableModeless", E_NOTIMPL, [&] { return Site->EnableModeless(TRUE); }},
      {"TranslateAccelerator", S_OK, [&] { return Site->TranslateAccelerator(&message, 0); }},
      {"GetTypeInfoCount", E_NOTIMPL, [&] { UINT n = 0; return Site->GetTypeInfoCount(&n); }},
      {"GetTypeInfo", E_NOTIMPL, [&] { ITypeInfo* info = nullptr; return Site->GetTypeInfo(0, 0, &info); }},
      {"Invoke", DISP_E_MEMBERNOTFOUND,
       [&] { return Site->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const Call& call : calls) EXPECT_EQ(call.Make(), call.Expected) << call.Name;

  // No name is known: the first id says so.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"anything"), const_cast<LPOLESTR>(L"else")};
  // The 7s are neither a success value nor DISPID_UNKNOWN, so the check of the first id proves
  // that it was written.
  DISPID ids[2] = {7, 7};
  EXPECT_EQ(Site->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(BrowserSiteTest, PlacesTheControlOverTheWholeViewerWindow) {
  IOleInPlaceFrame* frame = nullptr;
  // Only a non-null filler that the call must replace with null; the test never uses it as a
  // document window.
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(Site);
  // No expected edge is 5 (they are 0 or the client size), so an edge left unwritten is noticed.
  RECT position = {5, 5, 5, 5}, clip = {5, 5, 5, 5};
  OLEINPLACEFRAMEINFO info;
  // The pattern makes every field non-zero, so the zero and null checks below can't pass on memory
  // the call left alone. It also means that cb has to be filled in by the call.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(Site->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(Site));
  EXPECT_EQ(document, nullptr);
  RECT client;
  GetClientRect(Window, &client);
  for (const RECT& rect : {position, clip}) {
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, client.right);
    EXPECT_EQ(rect.bottom, client.bottom);
  }
  // 20 is five fields of 4 bytes each, the size of the structure where handles take 4 bytes.
  EXPECT_EQ(info.cb, 20u);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, Window);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  // The frame came with a reference of its own.
  EXPECT_EQ(frame->Release(), 1u);
}

TEST_F(BrowserSiteTest, NamesTheViewerWindowWhileItExists) {
  IOleInPlaceSite* inPlace = Site;
  IOleInPlaceFrame* frame = Site;
  HWND window = nullptr;
  EXPECT_EQ(inPlace->GetWindow(&window), S_OK);
  EXPECT_EQ(window, Window);
  // Cleared so that the second check can't pass on the handle left by the first interface.
  window = nullptr;
  EXPECT_EQ(frame->GetWindow(&window), S_OK);
  EXPECT_EQ(window, Window);
  // The site still holds the handle of a window that is now gone. It must notice this and answer
  // S_FALSE; what it leaves in the variable is not checked.
  DestroyWindow(Window);
  EXPECT_EQ(inPlace->GetWindow(&window), S_FALSE);
}

}  // namespace
