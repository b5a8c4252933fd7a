// Screen readers on Windows: the window's tree served through UI Automation. The window answers
// WM_GETOBJECT with a root provider whose fragments are the tree's nodes; UI Automation calls
// them on threads of its own, and a thread of the server's raises the events a reader follows.
#include "access/uia_windows.h"  // windows.h first, which commctrl.h needs

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "access/access.h"
#include "access/announce.h"
#include "access/place.h"
#include "base/log.h"

namespace readers {

namespace uia {

// Serves the window's tree to UI Automation and raises events as the tree changes. A published
// tree goes to two places: into the state shared with the providers, which answer from the latest
// one on whatever thread calls them, and to the events thread, which compares it with the one
// before and tells what differs. A provider holds no node, only a place and a birth serial, and
// looks the node up anew at each call. A press or focus goes the other way, as a callback tagged
// with the serial of the tree it was read from. The library must load before a server is built,
// and the server's end stops the thread and the asks before it disconnects the root.
bool Api::load() {
  dll = LoadLibraryW(L"uiautomationcore.dll");
  if (!dll) return false;
  // The pointer type comes from the field itself, so signatures are written once, in Api.
  // GetProcAddress gives null for a name the library does not export, and the field then stays
  // null.
  auto get = [this](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(dll, name))); };
  get(returnRawElementProvider, "UiaReturnRawElementProvider");
  get(hostProviderFromHwnd, "UiaHostProviderFromHwnd");
  get(raiseAutomationEvent, "UiaRaiseAutomationEvent");
  get(raisePropertyChangedEvent, "UiaRaiseAutomationPropertyChangedEvent");
  get(raiseStructureChangedEvent, "UiaRaiseStructureChangedEvent");
  get(raiseNotificationEvent, "UiaRaiseNotificationEvent");  // Windows 10 1709 and later
  get(clientsAreListening, "UiaClientsAreListening");
  get(disconnectProvider, "UiaDisconnectProvider");  // Windows 8 and later
  // Only these two are called without a test for null. Callers of the others must check first, as
  // the events thread does.
  return returnRawElementProvider && hostProviderFromHwnd;
}

}  // namespace uia

namespace {

using clock = std::chrono::steady_clock;

bool pressable(const Node& n) { return n.role == Role::button || n.role == Role::toggle || n.role == Role::tab; }

int controlType(Role r) {
  switch (r) {
    case Role::button: return uia::buttonType;
    case Role::toggle: return uia::checkBoxType;
    case Role::tab: return uia::tabItemType;
    case Role::progress: return uia::progressBarType;
    default: return uia::textType;
  }
}

// 0 stands for a role without a pattern. QueryInterface and GetPatternProvider both decide by
// this, so a role added here also needs its interface in both of them.
int patternOf(Role r) {
  switch (r) {
    case Role::button: return uia::invokePattern;
    case Role::toggle: return uia::togglePattern;
    case Role::tab: return uia::selectionItemPattern;
    case Role::progress: return uia::rangeValuePattern;
    default: return 0;
  }
}

// Converts in two passes, the first only counting UTF-16 units: a two-byte "é" gives n = 1. Empty
// text gives n = 0 and an empty, allocated string. The result belongs to the caller, or to the
// VARIANT it is put in.
BSTR bstr(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, UINT(n));
  if (b && n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), b, n);
  return b;
}

// What the providers share with the server, and outlive it by: UI Automation may hold a provider
// after the window has gone, and a late call then finds `open` false and does nothing.
struct Shared {
  uia::Api api;
  HWND hwnd = nullptr;
  std::mutex mu;
  std::shared_ptr<const Tree> tree;  // under mu: the last published
  Asks asks;                         // under mu
  bool open = true;                  // under mu

  // The lock covers only the copy of the pointer. The tree itself is const, so a caller reads its
  // snapshot without the lock, and the snapshot lives on even if a newer tree is published
  // meanwhile. A method that needs several facts should take them from one snapshot.
  std::shared_ptr<const Tree> now() {
    std::lock_guard<std::mutex> l(mu);
    return tree;
  }
  // Asks the UI thread, unless the server has gone: the asks name the window loop's state.
  void ask(bool press, uint64_t serial, int64_t hit) {
    // The lock is held through the callback, so the server's destructor cannot close while an ask
    // is running. The mutex is not recursive: a callback must not come back into now(), ask() or
    // publish() on the same thread.
    std::lock_guard<std::mutex> l(mu);
    if (!open) return;
    const auto& fn = press ? asks.press : asks.focus;
    if (fn) fn(serial, hit);
  }
  // Asked of the system at each call, so rectangles and hit tests follow a window that has been
  // moved without a new tree.
  POINT origin() const {
    POINT p{0, 0};
    ClientToScreen(hwnd, &p);
    return p;
  }
};

// One element: the root (the window's inside, index -1) or the node `index` born in the tree
// `born`, for as long as the tree shown has that thing there (Node::born): a text that changes or
// a button whose state does is the same element, a thing of another screen is not. Free-threaded:
// it holds no state of its own but what it names, and reads the tree under the lock.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot,
                      public IInvokeProvider,
                      public IToggleProvider,
                      public IRangeValueProvider,
                      public ISelectionItemProvider {
 public:
  // A new element starts with one reference, which belongs to whoever made it: a method that
  // returns one through `out` passes that reference on without AddRef. For the root, `born` is not
  // looked at and 0 is passed.
  Element(std::shared_ptr<Shared> s, uint64_t born, int64_t index) : s_(std::move(s)), born_(born), index_(index) {}

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each interface is a separate base with its own address, hence the casts before the pointer
    // is stored as void. IUnknown always yields the same base, since COM compares identity by that
    // pointer. The pattern interfaces depend on the role in the tree shown: a button answers to
    // IInvokeProvider and refuses IToggleProvider.
    if (id == __uuidof(IUnknown) || id == __uuidof(IRawElementProviderSimple))
      *out = static_cast<IRawElementProviderSimple*>(this);
    else if (id == __uuidof(IRawElementProviderFragment))
      *out = static_cast<IRawElementProviderFragment*>(this);
    else if (id == __uuidof(IRawElementProviderFragmentRoot) && index_ < 0)
      *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    else if (index_ >= 0 && id == __uuidof(IInvokeProvider) && pattern() == uia::invokePattern)
      *out = static_cast<IInvokeProvider*>(this);
    else if (index_ >= 0 && id == __uuidof(IToggleProvider) && pattern() == uia::togglePattern)
      *out = static_cast<IToggleProvider*>(this);
    else if (index_ >= 0 && id == __uuidof(IRangeValueProvider) && pattern() == uia::rangeValuePattern)
      *out = static_cast<IRangeValueProvider*>(this);
    else if (index_ >= 0 && id == __uuidof(ISelectionItemProvider) && pattern() == uia::selectionItemPattern)
      *out = static_cast<ISelectionItemProvider*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // ---- IRawElementProviderSimple ----
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* o) override {
    if (!o) return E_POINTER;
    *o = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID id, IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index_ < 0) return S_OK;
    Node n;
    if (!node(n)) return uia::elementNotAvailable;
    if (id != patternOf(n.role)) return S_OK;
    // The last branch means progress: the roles without a pattern have already left by the test
    // above, as no pattern asked for has the id 0.
    const IID& iid = n.role == Role::button   ? __uuidof(IInvokeProvider)
                     : n.role == Role::toggle ? __uuidof(IToggleProvider)
                     : n.role == Role::tab    ? __uuidof(ISelectionItemProvider)
                                              : __uuidof(IRangeValueProvider);
    // A tree that came since is no pattern: nothing, as for a node that has none.
    (void)QueryInterface(iid, reinterpret_cast<void**>(out));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID id, VARIANT* v) override {
    if (!v) return E_POINTER;
    // An empty VARIANT with S_OK tells UI Automation that the property is not supplied here, so
    // the cases below that set nothing are valid answers.
    VariantInit(v);
    if (index_ < 0) {
      // The window's own properties are the host's (the title bar's text, its place).
      if (id == uia::nameProperty) {
        v->vt = VT_BSTR;
        v->bstrVal = bstr(s_->now()->title);
      } else if (id == uia::frameworkIdProperty) {
        v->vt = VT_BSTR;
        v->bstrVal = SysAllocString(L"vesk");
      }
      return S_OK;
    }
    Node n;
    if (!node(n)) return uia::elementNotAvailable;
    auto boolean = [v](bool b) {
      v->vt = VT_BOOL;
      v->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    };
    auto integer = [v](int i) {
      v->vt = VT_I4;
      v->lVal = i;
    };
    switch (id) {
      case uia::controlTypeProperty: integer(controlType(n.role)); break;
      case uia::nameProperty:
        v->vt = VT_BSTR;
        v->bstrVal = bstr(n.name);
        break;
      case uia::isEnabledProperty: boolean(n.enabled); break;
      case uia::isKeyboardFocusableProperty: boolean(pressable(n) && n.enabled && n.hit >= 0); break;
      case uia::hasKeyboardFocusProperty: boolean(n.focused); break;
      // Only a status line is a live region. For other roles the value stays empty.
      case uia::liveSettingProperty:
        if (n.role == Role::status) integer(uia::livePolite);
        break;
      case uia::headingLevelProperty:
        if (n.role == Role::heading) integer(uia::headingLevel1);
        break;
      case uia::automationIdProperty:
        v->vt = VT_BSTR;
        // The id is the node's place in the tree, such as "3" for the fourth node, so it shifts
        // when nodes are inserted before it.
        v->bstrVal = bstr(std::to_string(index_));
        break;
      default: break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the root is tied to the window: its host provider supplies what the root leaves
    // unanswered. A node answers null.
    if (index_ >= 0) return S_OK;
    return s_->api.hostProviderFromHwnd(s_->hwnd, out);
  }

  // ---- IRawElementProviderFragment ----
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection d, IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // One snapshot serves both the bounds tests and the birth serials, so the index found below is
    // valid for the tree it is used on.
    const auto t = s_->now();
    int64_t to = -2;  // -2: nothing there, -1: the root
    if (index_ < 0) {
      if (!t->nodes.empty() && d == NavigateDirection_FirstChild) to = 0;
      if (!t->nodes.empty() && d == NavigateDirection_LastChild) to = int64_t(t->nodes.size()) - 1;
      if (to >= 0) *out = new Element(s_, t->nodes[size_t(to)].born, to);
      return S_OK;
    }
    if (!here(*t)) return uia::elementNotAvailable;
    if (d == NavigateDirection_Parent) to = -1;
    // The tree is flat, so siblings are simply neighbouring indexes. With three nodes, the next of
    // index 2 would be 3, which fails the test: `to` stays -2 and the caller gets null with S_OK,
    // the end of the row.
    if (d == NavigateDirection_NextSibling && size_t(index_ + 1) < t->nodes.size()) to = index_ + 1;
    if (d == NavigateDirection_PreviousSibling && index_ > 0) to = index_ - 1;
    if (to >= -1) *out = new Element(s_, to < 0 ? 0 : t->nodes[size_t(to)].born, to);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index_ < 0) return S_OK;  // the host's
    Node n;
    if (!node(n)) return uia::elementNotAvailable;
    // Made from the same two numbers that here() matches, so the id names a thing in its place and
    // not the text it shows.
    const auto id = runtimeId(born_, size_t(index_));
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, ULONG(id.size()));
    if (!a) return E_OUTOFMEMORY;
    // SafeArrayPutElement takes the address of the value and copies from it, hence the local `v`.
    // The finished array passes to the caller, who destroys it.
    for (LONG i = 0; i < LONG(id.size()); ++i) {
      LONG v = id[size_t(i)];
      SafeArrayPutElement(a, &i, &v);
    }
    *out = a;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (!out) return E_POINTER;
    *out = UiaRect{0, 0, 0, 0};
    if (index_ < 0) return S_OK;  // the host's
    const auto t = s_->now();
    if (!here(*t)) return uia::elementNotAvailable;
    const POINT o = s_->origin();
    // The rectangle and the scale come from the same tree, so they agree even while the window is
    // moving to a screen of another scale.
    const ScreenRect r = onScreen(t->nodes[size_t(index_)].r, t->scale, int(o.x), int(o.y));
    *out = UiaRect{r.left, r.top, r.width, r.height};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override {
    if (index_ < 0) return S_OK;
    Node n;
    uint64_t serial = 0;
    if (!node(n, &serial)) return uia::elementNotAvailable;
    if (!pressable(n) || n.hit < 0) return uia::elementNotEnabled;
    // S_OK means that the focus was asked for, not that it has moved. The move shows later, as a
    // focused node in a published tree.
    s_->ask(false, serial, n.hit);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    // A fresh root and not the server's own: it needs only the shared state, so it can be made
    // even after the server has gone.
    if (!out) return E_POINTER;
    *out = new Element(s_, 0, -1);
    return S_OK;
  }

  // ---- IRawElementProviderFragmentRoot ----
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const auto t = s_->now();
    const POINT o = s_->origin();
    const int64_t i = nodeAt(*t, int(o.x), int(o.y), x, y);
    // With no node under the point the answer stays null with S_OK.
    if (i >= 0) *out = new Element(s_, t->nodes[size_t(i)].born, i);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const auto t = s_->now();
    for (size_t i = 0; i < t->nodes.size(); ++i)
      if (t->nodes[i].focused) {
        *out = new Element(s_, t->nodes[i].born, int64_t(i));
        break;
      }
    return S_OK;
  }

  // ---- the patterns: a press takes the road of a click ----
  HRESULT STDMETHODCALLTYPE Invoke() override { return press(false); }
  HRESULT STDMETHODCALLTYPE Toggle() override { return press(false); }
  HRESULT STDMETHODCALLTYPE get_ToggleState(int* state) override {
    Node n;
    if (!state) return E_POINTER;
    if (!node(n)) return uia::elementNotAvailable;
    *state = n.checked ? uia::toggleOn : uia::toggleOff;
    return S_OK;
  }
  // A tab already selected is left alone, while Toggle presses whatever the state, since its press
  // is meant to change it both ways.
  HRESULT STDMETHODCALLTYPE Select() override { return press(true); }
  HRESULT STDMETHODCALLTYPE AddToSelection() override { return press(true); }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return uia::invalidOperation; }
  HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* v) override {
    Node n;
    if (!v) return E_POINTER;
    if (!node(n)) return uia::elementNotAvailable;
    *v = n.checked;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    return S_OK;
  }
  // The bar shows the build's progress: a reader reads it, never sets it.
  HRESULT STDMETHODCALLTYPE SetValue(double) override { return uia::elementNotEnabled; }
  HRESULT STDMETHODCALLTYPE get_Value(double* v) override { return bar(v, [](const Node& n) { return n.value; }); }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Maximum(double* v) override {
    // A bar without a maximum is given 100, so that its range is never empty: max 0 reads as 0 to
    // 100, max 40 as 0 to 40.
    return bar(v, [](const Node& n) { return n.max > 0 ? n.max : 100.0; });
  }
  HRESULT STDMETHODCALLTYPE get_Minimum(double* v) override { return bar(v, [](const Node&) { return 0.0; }); }
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* v) override { return bar(v, [](const Node&) { return 0.0; }); }
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* v) override { return bar(v, [](const Node&) { return 0.0; }); }

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<Shared> s_;
  uint64_t born_;
  int64_t index_;

  bool here(const Tree& t) const {
    // The sign is tested first, as -1 cast to size_t would be a huge number. An element born in
    // tree 4 at index 2 is gone once place 2 holds a node born in tree 7, even if that node has
    // the same role.
    return index_ >= 0 && size_t(index_) < t.nodes.size() && t.nodes[size_t(index_)].born == born_;
  }
  // The node this names in the tree shown, and that tree's serial (what a press is asked of);
  // false once the thing is gone.
  bool node(Node& out, uint64_t* serial = nullptr) const {
    const auto t = s_->now();
    if (!here(*t)) return false;
    out = t->nodes[size_t(index_)];
    // `hit` and the serial must come from the same tree, so that whoever receives the ask can tell
    // which tree the number belongs to.
    if (serial) *serial = t->serial;
    return true;
  }
  int pattern() const {
    Node n;
    // A thing that has gone counts as having no pattern, so QueryInterface refuses its pattern
    // interfaces.
    return node(n) ? patternOf(n.role) : 0;
  }
  // Shared by Invoke, Toggle and Select. It only passes the ask on and returns at once, so S_OK
  // does not say that the press has had its effect.
  HRESULT press(bool onlyUnselected) {
    Node n;
    uint64_t serial = 0;
    if (!node(n, &serial)) return uia::elementNotAvailable;
    if (!n.enabled || n.hit < 0) return uia::elementNotEnabled;
    if (onlyUnselected && n.checked) return S_OK;
    s_->ask(true, serial, n.hit);
    return S_OK;
  }
  template <class F>
  HRESULT bar(double* v, F f) const {
    Node n;
    if (!v) return E_POINTER;
    if (!node(n)) return uia::elementNotAvailable;
    *v = f(n);
    return S_OK;
  }
};

// A provider held for one call to the system, released when the call is over.
struct Held {
  // Takes over the reference the element was born with and does not add one. Copying is barred
  // because two copies would release it twice.
  Element* e;
  Held(Element* el) : e(el) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { e->Release(); }
  IRawElementProviderSimple* get() const { return e; }
};

VARIANT variantOf(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}
VARIANT variantOf(bool b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
// Kept apart from the bool overload because a toggle state travels as an integer, 0 or 1, where a
// selected or enabled state travels as VT_BOOL.
VARIANT variantOfToggle(bool on) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = on ? uia::toggleOn : uia::toggleOff;
  return v;
}

// Two locks divide the work: the shared `mu` guards what providers read, `wmu_` what wakes the
// events thread. Where both are held, in announce(), `wmu_` is taken first, so nothing may take
// `wmu_` while holding `mu`. Subclassing works only on the window's own thread, so the server must
// be made and destroyed there.
class UiaServer final : public Server {
 public:
  explicit UiaServer(std::shared_ptr<Shared> s) : s_(std::move(s)), root_(new Element(s_, 0, -1)) {
    // WM_GETOBJECT is sent, not posted: only the window's own procedure sees it.
    SetWindowSubclass(s_->hwnd, &UiaServer::proc, subclassId, reinterpret_cast<DWORD_PTR>(this));
    // Started in the body and not in the initialiser list: thread_ is declared before the mutex,
    // the condition and the announcer, which the new thread uses at once.
    thread_ = startThread([this] { events(); });
  }

  ~UiaServer() override {
    {
      std::lock_guard<std::mutex> l(wmu_);
      // Set under the lock, so the thread cannot test the flag, miss the notification and then
      // sleep on.
      stop_ = true;
    }
    wcv_.notify_all();
    // After the join no event can be raised, and root_ and the announcer are no longer in use by
    // that thread.
    if (thread_.joinable()) thread_.join();
    RemoveWindowSubclass(s_->hwnd, &UiaServer::proc, subclassId);
    {
      std::lock_guard<std::mutex> l(s_->mu);
      // Taking the lock waits out an ask in progress. Later ones find `open` false, so the window
      // loop's state may go once this is done.
      s_->open = false;
      s_->asks = {};
    }
    // The clients let go of the providers before the window goes.
    if (s_->api.disconnectProvider) s_->api.disconnectProvider(root_);
    // A null provider for the window tells UI Automation to drop what it keeps for it.
    s_->api.returnRawElementProvider(s_->hwnd, 0, 0, nullptr);
    // Gives up the server's own reference only. A client may still hold the root, which then lives
    // on with the shared state.
    root_->Release();
  }

  // Relaxed is enough: the flag stands alone and no other data is read on the strength of it.
  bool listening() const override { return listening_.load(std::memory_order_relaxed); }

  IRawElementProviderSimple* root() {
    root_->AddRef();
    return root_;
  }

 protected:
  void publish(std::shared_ptr<const Tree> t) override {
    {
      // The shared tree is replaced before the events thread is woken, so a client that calls back
      // on an event finds that tree or a later one.
      std::lock_guard<std::mutex> l(s_->mu);
      s_->tree = t;
    }
    {
      std::lock_guard<std::mutex> l(wmu_);
      // Only the latest tree waits. If 6 and 7 arrive while 5 is being told, 6 is dropped and 7 is
      // compared with 5, which still works because birth serials carry over from tree to tree.
      incoming_ = std::move(t);
    }
    wcv_.notify_all();
  }

 private:
  static constexpr UINT_PTR subclassId = 0x7665736b;  // "vesk"
  std::shared_ptr<Shared> s_;
  Element* root_;
  std::atomic<bool> listening_{false};
  std::thread thread_;
  std::mutex wmu_;
  std::condition_variable wcv_;
  bool stop_ = false;                     // under wmu_
  std::shared_ptr<const Tree> incoming_;  // under wmu_
  Announcer said_;  // the status lines' announcements (events thread)

  static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    // Only the low 32 bits count: the id may arrive in a 64-bit LPARAM as 0xFFFFFFE7 without its
    // sign extended, and the casts turn that into -25.
    if (m == WM_GETOBJECT && LONG(DWORD(lp)) == uia::rootObjectId) {
      auto* me = reinterpret_cast<UiaServer*>(self);
      // exchange lets only the first request through, so the wake is asked for once. It runs with
      // `mu` held, under the same rule as the other asks. The flag is not cleared again.
      if (!me->listening_.exchange(true)) {
        note("screen readers: a UI Automation client asked for the window");
        std::lock_guard<std::mutex> l(me->s_->mu);
        if (me->s_->asks.wake) me->s_->asks.wake();
      }
      return me->s_->api.returnRawElementProvider(w, wp, lp, me->root_);
    }
    return DefSubclassProc(w, m, wp, lp);
  }

  // Where the system cannot say whether anyone listens, events are raised as if someone did.
  bool heard() const { return !s_->api.clientsAreListening || s_->api.clientsAreListening(); }

  // The events thread: each new tree compared with the one before, and the status lines'
  // announcements when they are due. A slow client holds up this thread, never the window.
  void events() {
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::shared_ptr<const Tree> old = s_->now();
    std::unique_lock<std::mutex> l(wmu_);
    for (;;) {
      // announce() may let go of the lock while it speaks, so the stop flag is tested again before
      // waiting.
      const int wait = announce(l);
      if (stop_) break;
      auto ready = [this] { return stop_ || incoming_; };
      if (wait < 0) wcv_.wait(l, ready);
      else wcv_.wait_for(l, std::chrono::milliseconds(wait), ready);
      if (stop_) break;
      // The move leaves incoming_ null, so `ready` is false until the next publish. A wait that
      // merely timed out gives null here, and the loop goes round to announce what is due.
      std::shared_ptr<const Tree> next = std::move(incoming_);
      if (!next) continue;
      // The lock is released while clients are told, so publish() never waits for them.
      l.unlock();
      tell(*old, *next);
      old = std::move(next);
      l.lock();
    }
    l.unlock();
    CoUninitialize();
  }

  // The braces build the Held directly in the caller, as it cannot be copied. Used inside a call's
  // arguments, it lives until the whole statement ends, so the element outlasts the event raised
  // on it.
  Held element(const Tree& t, size_t i) { return {new Element(s_, t.nodes[i].born, int64_t(i))}; }

  // A name-changed event: a text that stayed in its place and now says another thing.
  void renamed(IRawElementProviderSimple* e, const std::string& before, const std::string& after) {
    VARIANT was, now;
    VariantInit(&was);
    VariantInit(&now);
    was.vt = now.vt = VT_BSTR;
    was.bstrVal = bstr(before);
    now.bstrVal = bstr(after);
    s_->api.raisePropertyChangedEvent(e, uia::nameProperty, was, now);
    // The event call does not take the strings over: both are freed here.
    VariantClear(&was);
    VariantClear(&now);
  }

  void tell(const Tree& old, const Tree& t) {
    const auto& api = s_->api;
    // Comes before the test for listeners, so the announcer keeps up with the trees even while
    // nobody hears them.
    said_.take(t);
    if (!heard()) return;
    // Things that came or went: the old elements of their places answer that they are gone.
    bool moved = old.nodes.size() != t.nodes.size();
    // Unequal sizes have already set `moved` and skip the loop, so both indexes are in range.
    // Births 1, 1, 3 against 1, 4, 3 differ at index 1, and one event then covers the whole tree.
    for (size_t i = 0; !moved && i < t.nodes.size(); ++i) moved = old.nodes[i].born != t.nodes[i].born;
    if (moved && api.raiseStructureChangedEvent) {
      const Held root{new Element(s_, 0, -1)};
      api.raiseStructureChangedEvent(root.get(), uia::childrenInvalidated, nullptr, 0);
    }
    if (old.title != t.title && api.raisePropertyChangedEvent) {
      const Held root{new Element(s_, 0, -1)};
      renamed(root.get(), old.title, t.title);
    }
    for (size_t i = 0; i < t.nodes.size(); ++i) {
      const Node& n = t.nodes[i];
      // Null when the place holds a new thing. Its state is then no change of an old one, and only
      // the focus event can be raised for it.
      const Node* o = i < old.nodes.size() && old.nodes[i].born == n.born ? &old.nodes[i] : nullptr;
      if (n.focused && (!o || !o->focused || o->name != n.name) && api.raiseAutomationEvent)
        api.raiseAutomationEvent(element(t, i).get(), uia::focusChangedEvent);
      if (!o || !api.raisePropertyChangedEvent) continue;
      if (o->name != n.name) renamed(element(t, i).get(), o->name, n.name);
      if (n.role == Role::toggle && o->checked != n.checked)
        api.raisePropertyChangedEvent(element(t, i).get(), uia::toggleStateProperty, variantOfToggle(o->checked),
                                      variantOfToggle(n.checked));
      if (n.role == Role::tab && o->checked != n.checked)
        api.raisePropertyChangedEvent(element(t, i).get(), uia::isSelectedProperty, variantOf(o->checked),
                                      variantOf(n.checked));
      if (n.role == Role::progress && o->value != n.value)
        api.raisePropertyChangedEvent(element(t, i).get(), uia::rangeValueValueProperty, variantOf(o->value),
                                      variantOf(n.value));
      if (o->enabled != n.enabled)
        api.raisePropertyChangedEvent(element(t, i).get(), uia::isEnabledProperty, variantOf(o->enabled),
                                      variantOf(n.enabled));
    }
  }

  // Announces the status lines that are due, politely. Called with the lock held; the
  // milliseconds to the next one due, or -1.
  int announce(std::unique_lock<std::mutex>& l) {
    int wait = -1;
    const auto say = said_.due(clock::now(), wait);
    if (say.empty()) return wait;
    const auto t = s_->now();
    l.unlock();
    for (const auto& [i, text] : say) {
      // `t` may be newer than the tree the announcer last took, and shorter, so the index is
      // checked again.
      if (!heard() || i >= t->nodes.size()) continue;
      const Held e = element(*t, i);
      if (s_->api.raiseNotificationEvent) {
        BSTR what = bstr(text), id = SysAllocString(L"vesk.status");
        s_->api.raiseNotificationEvent(e.get(), uia::notificationOther, uia::notificationMostRecent, what, id);
        SysFreeString(what);
        SysFreeString(id);
      } else if (s_->api.raiseAutomationEvent) {
        // Without notifications the event carries no text: the client has to read the element's
        // name itself.
        s_->api.raiseAutomationEvent(e.get(), uia::liveRegionChangedEvent);
      }
    }
    l.lock();
    return wait;
  }
};

}  // namespace

// The cast yields null for a server of another class. root() adds the reference the caller must
// release.
IRawElementProviderSimple* uia::rootOf(Server& s) {
  auto* u = dynamic_cast<UiaServer*>(&s);
  return u ? u->root() : nullptr;
}

std::unique_ptr<Server> Server::start(std::string, std::string title, Asks asks, uintptr_t window) {
  auto s = std::make_shared<Shared>();
  s->hwnd = reinterpret_cast<HWND>(window);
  if (!s->hwnd) return nullptr;
  if (!s->api.load()) {
    note("screen readers: this system has no UI Automation");
    return nullptr;
  }
  // An empty tree is in place before the server exists, so now() has one to give from the first
  // call: the providers and the events thread use it without a null test.
  s->tree = std::make_shared<const Tree>(Tree{.serial = 0, .title = std::move(title), .scale = 1, .nodes = {}});
  s->asks = std::move(asks);
  return std::make_unique<UiaServer>(std::move(s));
}

}  // namespace readers
