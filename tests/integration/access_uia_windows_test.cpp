// The UI Automation providers of a real window, called as the system calls them (Wine 8 has no
// client that reaches the patterns): the children and their control types and states, Invoke,
// Toggle, SelectionItem and RangeValue taking the road of a click, SetFocus, the screen
// rectangles at 150 %, the element under a point, the focused one, an older tree's element
// refused, and nothing asked of the window loop once the server has gone.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "access/uia_windows.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "access/access.h"

namespace {

using readers::uia::rootOf;

// A COM pointer that lets go at the end of the scope.
template <class T>
struct Ptr {
  // The one reference held, or null. The destructor gives back exactly one, so a pointer put here
  // must come with a reference of its own.
  T* p = nullptr;
  Ptr() = default;
  // Takes over the caller's reference without AddRef; wrapping a borrowed pointer would release it
  // once too often.
  explicit Ptr(T* q) : p(q) {}
  // Leaves the source null, so its destructor releases nothing. The vectors of children need this
  // when they grow, since copying is deleted.
  Ptr(Ptr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  ~Ptr() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // For calls that write a pointer through their last argument. Use it on an empty Ptr only: a
  // pointer already held is overwritten, not released.
  T** out() { return &p; }
  explicit operator bool() const { return p != nullptr; }
  template <class U>
  Ptr<U> as() const {
    Ptr<U> u;
    // QueryInterface adds a reference for the new pointer, so both can be dropped in any order. A
    // refused interface leaves `u` null, which callers test as false.
    if (p) (void)p->QueryInterface(__uuidof(U), reinterpret_cast<void**>(u.out()));
    return u;
  }
};

// What the server's callbacks asked for. Each pair is the serial of a tree and the `hit` number of
// the thing in it; `mu` must be held to touch any of it.
struct Asked {
  std::mutex mu;
  std::vector<std::pair<uint64_t, int64_t>> presses, focuses;
  int wakes = 0;
};

std::string utf8(BSTR b) {
  std::string s;
  // Enough for the ASCII names used here: each UTF-16 unit from 128 up becomes one '?', and a null
  // BSTR gives an empty string.
  for (const wchar_t* w = b; w && *w; ++w) s += char(*w < 128 ? *w : '?');
  return s;
}

// A hidden window with a server attached. A test sends `told` with frame(), walks the resulting
// elements through COM, and checks the answers and what reached `asked`. No callback acts on the
// window; each only records.
struct Uia : ::testing::Test {
  HWND hwnd = nullptr;
  // Declared before `server`, whose callbacks write here, so that it is also destroyed after it.
  Asked asked;
  std::unique_ptr<readers::Server> server;
  // What the frames tell; their names must outlive each frame() call only.
  std::vector<Told> told = {
      {.role = Role::heading, .name = "YOUR GAME", .r = {36, 100, 300, 120}},
      {.role = Role::button, .name = "Build my vesk", .r = {664, 518, 864, 558}, .hit = 0},
      {.role = Role::toggle, .name = "High textures", .r = {36, 200, 300, 260}, .hit = 1, .checked = true},
      {.role = Role::tab, .name = "Installed", .r = {36, 60, 136, 90}, .hit = 2},
      {.role = Role::progress, .name = "Step 2 of 5", .r = {36, 196, 864, 210}, .value = 2, .max = 5},
      {.role = Role::button, .name = "Play", .r = {500, 518, 650, 558}, .enabled = false},
      {.role = Role::status, .name = "Downloading", .r = {36, 170, 600, 190}},
  };

  void SetUp() override {
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // STATIC is a system class, so nothing has to be registered. The size is 900 by 580 units at
    // 1.5, borders and title bar included, so the inside is somewhat smaller.
    hwnd = CreateWindowExW(0, L"STATIC", L"vesk reader test", WS_OVERLAPPEDWINDOW, 100, 80, 1350, 870, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    server = readers::Server::start("vesk", "vesk reader test",
                                    {.press = [this](uint64_t s, int64_t h) { note(asked.presses, s, h); },
                                     .focus = [this](uint64_t s, int64_t h) { note(asked.focuses, s, h); },
                                     .wake = [this] {
                                       std::lock_guard<std::mutex> l(asked.mu);
                                       ++asked.wakes;
                                     }},
                                    reinterpret_cast<uintptr_t>(hwnd));
    ASSERT_NE(server, nullptr) << "this system has UI Automation";
  }
  void TearDown() override {
    // The server goes first, as it was given the window's handle, and COM is closed last. The
    // elements a test held are locals of its body and already released.
    server.reset();
    // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so there may be no window.
    if (hwnd) DestroyWindow(hwnd);
    CoUninitialize();
  }
  void note(std::vector<std::pair<uint64_t, int64_t>>& v, uint64_t s, int64_t h) {
    std::lock_guard<std::mutex> l(asked.mu);
    v.emplace_back(s, h);
  }
  std::vector<std::pair<uint64_t, int64_t>> presses() {
    std::lock_guard<std::mutex> l(asked.mu);
    // A copy made under the lock, so a test can compare it without holding the mutex.
    return asked.presses;
  }

  // The whole runtime id an element gives, or none.
  static std::vector<LONG> idOf(IRawElementProviderFragment* e) {
    SAFEARRAY* a = nullptr;
    if (e->GetRuntimeId(&a) != S_OK || !a) return {};
    // The array is read as one dimension counted from 0. It belongs to the caller, hence the
    // destroy below once its values are copied.
    std::vector<LONG> out(a->rgsabound[0].cElements);
    for (LONG i = 0; i < LONG(out.size()); ++i) SafeArrayGetElement(a, &i, &out[size_t(i)]);
    SafeArrayDestroy(a);
    return out;
  }

  Ptr<IRawElementProviderSimple> root() { return Ptr<IRawElementProviderSimple>(rootOf(*server)); }
  std::vector<Ptr<IRawElementProviderFragment>> children() {
    // Follows the links a reader would: first child, then next sibling until a null one. A failed
    // step returns the list so far, which is why the tests check the count before indexing.
    std::vector<Ptr<IRawElementProviderFragment>> out;
    Ptr<IRawElementProviderFragment> r = root().as<IRawElementProviderFragment>();
    IRawElementProviderFragment* n = nullptr;
    if (!r || FAILED(r->Navigate(NavigateDirection_FirstChild, &n))) return out;
    while (n) {
      out.emplace_back(n);
      // Cleared because the vector now owns that reference; a call that wrote nothing would
      // otherwise add the same element again.
      n = nullptr;
      if (FAILED(out.back()->Navigate(NavigateDirection_NextSibling, &n))) break;
    }
    return out;
  }
  // The caller owns the VARIANT: a string must be freed with VariantClear, while numbers and
  // booleans need nothing. Pass `hr` where the refusal itself is under test.
  static VARIANT prop(IRawElementProviderFragment* f, int id, HRESULT* hr = nullptr) {
    VARIANT v;
    VariantInit(&v);
    Ptr<IRawElementProviderSimple> s;
    (void)f->QueryInterface(__uuidof(IRawElementProviderSimple), reinterpret_cast<void**>(s.out()));
    const HRESULT r = s->GetPropertyValue(id, &v);
    if (hr) *hr = r;
    return v;
  }
  static std::string name(IRawElementProviderFragment* f) {
    VARIANT v = prop(f, readers::uia::nameProperty);
    std::string s = v.vt == VT_BSTR ? utf8(v.bstrVal) : "";
    VariantClear(&v);
    return s;
  }
  template <class P>
  static Ptr<P> pattern(IRawElementProviderFragment* f, int id) {
    Ptr<IRawElementProviderSimple> s;
    (void)f->QueryInterface(__uuidof(IRawElementProviderSimple), reinterpret_cast<void**>(s.out()));
    Ptr<IUnknown> u;
    // A pattern the element lacks may come back as success with a null pointer, so both are
    // checked; either gives an empty Ptr.
    if (FAILED(s->GetPatternProvider(id, u.out())) || !u) return {};
    return u.as<P>();
  }
};

TEST_F(Uia, TheChildrenAreTheToldThingsWithTheirTypesAndStates) {
  server->frame("vesk reader test", told, /*focus=*/-1, 1.5);
  auto kids = children();
  ASSERT_EQ(kids.size(), told.size());
  // One row for each entry of `told`, in the same order. Pattern 0 means that none of the four
  // below may be offered.
  struct Want {
    const char* name;
    int type;
    bool enabled, focusable;
    int pattern;
  } want[] = {
      {"YOUR GAME", readers::uia::textType, true, false, 0},
      {"Build my vesk", readers::uia::buttonType, true, true, readers::uia::invokePattern},
      {"High textures", readers::uia::checkBoxType, true, true, readers::uia::togglePattern},
      {"Installed", readers::uia::tabItemType, true, true, readers::uia::selectionItemPattern},
      {"Step 2 of 5", readers::uia::progressBarType, true, false, readers::uia::rangeValuePattern},
      {"Play", readers::uia::buttonType, false, false, readers::uia::invokePattern},
      {"Downloading", readers::uia::textType, true, false, 0},
  };
  const int patterns[] = {readers::uia::invokePattern, readers::uia::togglePattern,
                          readers::uia::selectionItemPattern, readers::uia::rangeValuePattern};
  for (size_t i = 0; i < kids.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(name(kids[i].p), want[i].name);
    VARIANT t = prop(kids[i].p, readers::uia::controlTypeProperty), e = prop(kids[i].p, readers::uia::isEnabledProperty),
            k = prop(kids[i].p, readers::uia::isKeyboardFocusableProperty);
    EXPECT_EQ(t.lVal, want[i].type);
    // VARIANT_TRUE is -1, not 1, so the flag is compared with the constant.
    EXPECT_EQ(e.boolVal == VARIANT_TRUE, want[i].enabled);
    EXPECT_EQ(k.boolVal == VARIANT_TRUE, want[i].focusable);
    // Every child is asked for all four patterns, so one too many fails as surely as one missing.
    // The dimmed Play still offers Invoke, though it takes no focus.
    for (int p : patterns) {
      Ptr<IUnknown> u = pattern<IUnknown>(kids[i].p, p);
      EXPECT_EQ(bool(u), p == want[i].pattern) << "pattern " << p;
    }
    Ptr<IRawElementProviderFragment> up;
    ASSERT_EQ(kids[i]->Navigate(NavigateDirection_Parent, up.out()), S_OK);
    EXPECT_TRUE(up.as<IRawElementProviderFragmentRoot>()) << "the parent is the root";
  }
  // The heading and the status both have the plain text type; only these two properties tell a
  // reader what they are.
  VARIANT level = prop(kids[0].p, readers::uia::headingLevelProperty), live = prop(kids[6].p, readers::uia::liveSettingProperty);
  EXPECT_EQ(level.lVal, readers::uia::headingLevel1);
  EXPECT_EQ(live.lVal, readers::uia::livePolite);
  VARIANT title = prop(root().as<IRawElementProviderFragment>().p, readers::uia::nameProperty);
  EXPECT_EQ(utf8(title.bstrVal), "vesk reader test");
  VariantClear(&title);
}

TEST_F(Uia, PatternsAndFocusTakeTheRoadOfAClickForTheTreeTheyWereAskedOf) {
  server->frame("vesk reader test", told, -1, 1.5);
  // Read after the frame, as the recorded requests must carry the number of the tree they were
  // made on.
  const uint64_t serial = server->serial();
  auto kids = children();
  ASSERT_EQ(kids.size(), told.size());
  EXPECT_EQ(pattern<IInvokeProvider>(kids[1].p, readers::uia::invokePattern)->Invoke(), S_OK);
  auto toggle = pattern<IToggleProvider>(kids[2].p, readers::uia::togglePattern);
  // This and the later results start at values the test does not expect, so a call that returns
  // S_OK but writes nothing still fails.
  int state = -1;
  EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
  EXPECT_EQ(state, readers::uia::toggleOn);
  EXPECT_EQ(toggle->Toggle(), S_OK);
  auto tab = pattern<ISelectionItemProvider>(kids[3].p, readers::uia::selectionItemPattern);
  BOOL selected = TRUE;
  EXPECT_EQ(tab->get_IsSelected(&selected), S_OK);
  EXPECT_FALSE(selected);
  EXPECT_EQ(tab->Select(), S_OK);
  auto bar = pattern<IRangeValueProvider>(kids[4].p, readers::uia::rangeValuePattern);
  double v = 0, mx = 0;
  BOOL ro = FALSE;
  EXPECT_EQ(bar->get_Value(&v), S_OK);
  EXPECT_EQ(bar->get_Maximum(&mx), S_OK);
  EXPECT_EQ(bar->get_IsReadOnly(&ro), S_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(mx, 5);
  EXPECT_TRUE(ro);
  EXPECT_EQ(bar->SetValue(4), readers::uia::elementNotEnabled) << "a reader reads the bar, never sets it";
  EXPECT_EQ(pattern<IInvokeProvider>(kids[5].p, readers::uia::invokePattern)->Invoke(), readers::uia::elementNotEnabled)
      << "a dimmed button";
  EXPECT_EQ(kids[1]->SetFocus(), S_OK);
  EXPECT_EQ(kids[0]->SetFocus(), readers::uia::elementNotEnabled) << "a text takes no focus";
  using Asks = std::vector<std::pair<uint64_t, int64_t>>;
  // Invoke, Toggle and Select left hits 0, 1 and 2 in call order; SetValue and the dimmed button's
  // Invoke left nothing. There is no wait, so a request must be recorded before its call returns.
  EXPECT_EQ(presses(), (Asks{{serial, 0}, {serial, 1}, {serial, 2}}));
  // Taken only after presses() has let go of the same mutex, which cannot be locked twice by one
  // thread.
  std::lock_guard<std::mutex> l(asked.mu);
  EXPECT_EQ(asked.focuses, (Asks{{serial, 0}}));
}

TEST_F(Uia, RectanglesPointsAndFocusAreTheScreensAt150Percent) {
  // The focus counts `hit` numbers, not children: 1 is High textures, the third child.
  server->frame("vesk reader test", told, /*focus=*/1, 1.5);
  // The window's inner top left corner on the screen, since the told rectangles start there and
  // providers answer in screen pixels.
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  auto kids = children();
  ASSERT_EQ(kids.size(), told.size());
  UiaRect r{};
  ASSERT_EQ(kids[1]->get_BoundingRectangle(&r), S_OK);
  // Units times 1.5: 664 gives 996 and 518 gives 777; the width 864 - 664 = 200 gives 300 and the
  // height 40 gives 60.
  EXPECT_EQ(r.left, o.x + 996);
  EXPECT_EQ(r.top, o.y + 777);
  EXPECT_EQ(r.width, 300);
  EXPECT_EQ(r.height, 60);
  auto fromRoot = root().as<IRawElementProviderFragmentRoot>();
  Ptr<IRawElementProviderFragment> at, none, focused;
  // Back in units this point is about (667, 533), inside the button's 664 to 864 by 518 to 558.
  ASSERT_EQ(fromRoot->ElementProviderFromPoint(o.x + 1000, o.y + 800, at.out()), S_OK);
  ASSERT_TRUE(at);
  EXPECT_EQ(name(at.p), "Build my vesk");
  // A miss is not an error: the call succeeds and gives no element.
  ASSERT_EQ(fromRoot->ElementProviderFromPoint(o.x - 5, o.y + 800, none.out()), S_OK);
  EXPECT_FALSE(none) << "left of the window's inside";
  ASSERT_EQ(fromRoot->GetFocus(focused.out()), S_OK);
  ASSERT_TRUE(focused);
  EXPECT_EQ(name(focused.p), "High textures") << "the ring is the second clickable's";
  VARIANT has = prop(kids[2].p, readers::uia::hasKeyboardFocusProperty);
  EXPECT_EQ(has.boolVal, VARIANT_TRUE);
}

// A reader's element is the thing, not the frame: a step text that changes, a ring that moves
// or a button dimmed and lit again leave it what it was, with its id.
TEST_F(Uia, AnElementStaysWhileItsThingStays) {
  server->frame("vesk reader test", told, -1, 1.5);
  auto old = children();
  ASSERT_EQ(old.size(), told.size());
  const auto before = idOf(old[1].p);
  ASSERT_FALSE(before.empty());
  told[6].name = "Downloading: 3.0 MB of 9.0 MB";
  server->frame("vesk reader test", told, /*focus=*/0, 1.5);
  // Taken after the second frame: the press of an element held since the first must carry the
  // current tree's number.
  const uint64_t serial = server->serial();
  // Starts as a failure, so S_OK can only come from the call.
  HRESULT hr = E_FAIL;
  VARIANT v = prop(old[6].p, readers::uia::nameProperty, &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(v.vt == VT_BSTR ? utf8(v.bstrVal) : "", "Downloading: 3.0 MB of 9.0 MB");
  VariantClear(&v);
  VARIANT has = prop(old[1].p, readers::uia::hasKeyboardFocusProperty);
  EXPECT_EQ(has.boolVal, VARIANT_TRUE) << "the ring moved to the held button";
  auto invoke = pattern<IInvokeProvider>(old[1].p, readers::uia::invokePattern);
  ASSERT_TRUE(invoke) << "the held button is still a button";
  EXPECT_EQ(invoke->Invoke(), S_OK);
  using Asks = std::vector<std::pair<uint64_t, int64_t>>;
  EXPECT_EQ(presses(), (Asks{{serial, 0}})) << "pressed as the tree shown now has it";
  EXPECT_EQ(idOf(old[1].p), before) << "the same button keeps its id";
}

TEST_F(Uia, AnOlderTreesElementsAreGoneAndAskNothing) {
  server->frame("vesk reader test", told, -1, 1.5);
  auto old = children();
  ASSERT_EQ(old.size(), told.size());
  const auto before = idOf(old[1].p);
  ASSERT_FALSE(before.empty());
  // Fetched while the button is still there, to show that a pattern object already in hand is
  // refused too, not just new requests.
  auto invoke = pattern<IInvokeProvider>(old[1].p, readers::uia::invokePattern);
  ASSERT_TRUE(invoke);
  // Role, place and `hit` stay the same; for a button the new name alone makes it another thing,
  // while the status text in the test above could change.
  told[1].name = "Try again";  // another screen: the same place is another button
  server->frame("vesk reader test", told, -1, 1.5);
  HRESULT hr = S_OK;
  VARIANT v = prop(old[1].p, readers::uia::nameProperty, &hr);
  EXPECT_EQ(hr, readers::uia::elementNotAvailable);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(invoke->Invoke(), readers::uia::elementNotAvailable);
  EXPECT_EQ(old[1]->SetFocus(), readers::uia::elementNotAvailable);
  UiaRect r{};
  EXPECT_EQ(old[1]->get_BoundingRectangle(&r), readers::uia::elementNotAvailable);
  Ptr<IRawElementProviderFragment> next;
  EXPECT_EQ(old[1]->Navigate(NavigateDirection_NextSibling, next.out()), readers::uia::elementNotAvailable);
  EXPECT_TRUE(presses().empty()) << "the old button's press would have pressed Try again";
  auto now = children();
  ASSERT_EQ(now.size(), told.size());
  EXPECT_EQ(name(now[1].p), "Try again");
  const auto after = idOf(now[1].p);
  // With equal lengths, the difference checked next must lie in the values.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before) << "the new tree's button has another id";
  // The server gone, an element a client still holds asks nothing of the window loop.
  auto held = pattern<IInvokeProvider>(now[1].p, readers::uia::invokePattern);
  // The client's references keep `held` usable past this point. Its result is not checked; what
  // counts is that no callback runs. TearDown's own reset then finds nothing to do.
  server.reset();
  (void)held->Invoke();
  EXPECT_TRUE(presses().empty());
}

}  // namespace
