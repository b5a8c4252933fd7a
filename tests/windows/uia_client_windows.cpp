// A UI Automation client for the Windows tests: reads a window's elements the way a screen
// reader does, through uiautomationcore.dll's node functions (what Wine 8 answers), and says
// what the COM client (CUIAutomation) gives. One line per element: control type, name, states.
//   vesk-uia-client probe TITLE NAME    what each way of asking answers, one line each (the COM
//                                       client's steps on the child named NAME)
//   vesk-uia-client events TITLE        whether a focus event handler can be added, then 8 s of it
//   vesk-uia-client tree TITLE          the window's name, then its children
//   vesk-uia-client held TITLE NAME     holds the child named NAME, says "holding", and says what
//                                       its name is once it changes (30 s at most)
//   vesk-uia-client focus TITLE NAME    SetFocus on the child named NAME (UiaSetFocus)
//   vesk-uia-client invoke TITLE NAME   its Invoke pattern's Invoke
// Wine 8 lacks UiaSetFocus, UiaGetPatternProvider and the COM client (a call to one of them
// ends the process), so the Wine run asks only probe, tree and held; focus and invoke are for
// a run on Windows.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

DECLARE_HANDLE(Node);
DECLARE_HANDLE(Pattern);

struct Condition {
  int type;  // ConditionType_True
};
struct CacheRequest {
  Condition* view;
  int scope;  // TreeScope_Element
  int* properties;
  int nProperties;
  int* patterns;
  int nPatterns;
  int mode;  // AutomationElementMode_Full
};

struct Api {
  HRESULT(WINAPI* nodeFromHandle)(HWND, Node*);
  HRESULT(WINAPI* getPropertyValue)(Node, int, VARIANT*);
  HRESULT(WINAPI* navigate)(Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*);
  HRESULT(WINAPI* nodeFromVariant)(VARIANT*, Node*);
  BOOL(WINAPI* nodeRelease)(Node);
  HRESULT(WINAPI* setFocus)(Node);
  HRESULT(WINAPI* getPatternProvider)(Node, int, Pattern*);
  HRESULT(WINAPI* invoke)(Pattern);
  HRESULT(WINAPI* addEvent)(Node, int, void (WINAPI*)(void*, SAFEARRAY*, BSTR), int, int*, int, CacheRequest*, HANDLE*);
} api;

void WINAPI heard(void*, SAFEARRAY*, BSTR) { std::printf("event\n"); std::fflush(stdout); }

enum { parent = 0, next = 1, firstChild = 3 };
enum { nameProp = 30005, typeProp = 30003, enabledProp = 30010, focusableProp = 30009, focusedProp = 30008,
       rectProp = 30001, headingProp = 30173, liveProp = 30135, invokePattern = 10000, focusEvent = 20005 };

std::string utf8(const wchar_t* w, int n = -1) {
  if (!w) return "";
  const int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), len, nullptr, nullptr);
  if (n < 0 && !s.empty()) s.pop_back();
  return s;
}
// A property as text: a string as itself, a number, true/false, a rectangle as x,y,w,h; "-" when
// the element gives none, and "!hr" when the call failed.
std::string prop(Node n, int id) {
  VARIANT v;
  VariantInit(&v);
  const HRESULT hr = api.getPropertyValue(n, id, &v);
  char buf[160];
  std::string out = "-";
  if (FAILED(hr)) {
    std::snprintf(buf, sizeof buf, "!%08lx", (unsigned long)hr);
    out = buf;
  } else if (v.vt == VT_BSTR) {
    out = utf8(v.bstrVal, int(SysStringLen(v.bstrVal)));
  } else if (v.vt == VT_I4) {
    out = std::to_string(v.lVal);
  } else if (v.vt == VT_BOOL) {
    out = v.boolVal ? "true" : "false";
  } else if (v.vt == (VT_ARRAY | VT_R8) && v.parray) {
    double* d = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&d)))) {
      std::snprintf(buf, sizeof buf, "%g,%g,%g,%g", d[0], d[1], d[2], d[3]);
      out = buf;
      SafeArrayUnaccessData(v.parray);
    }
  }
  VariantClear(&v);
  return out;
}

// The node UiaNavigate leads to, or null.
Node go(Node from, int dir) {
  Condition all{0};
  CacheRequest req{&all, 1, nullptr, 0, nullptr, 0, 1};
  SAFEARRAY* out = nullptr;
  BSTR shape = nullptr;
  Node to = nullptr;
  if (SUCCEEDED(api.navigate(from, dir, &all, &req, &out, &shape)) && out) {
    VARIANT* v = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(out, reinterpret_cast<void**>(&v)))) {
      (void)api.nodeFromVariant(&v[0], &to);
      SafeArrayUnaccessData(out);
    }
    SafeArrayDestroy(out);
  }
  SysFreeString(shape);
  return to;
}

std::vector<Node> children(Node root) {
  std::vector<Node> all;
  for (Node n = go(root, firstChild); n; n = go(n, next)) all.push_back(n);
  return all;
}

void release(std::vector<Node>& ns) {
  for (Node n : ns) api.nodeRelease(n);
  ns.clear();
}

std::string line(Node n) {
  return prop(n, typeProp) + "|" + prop(n, nameProp) + "|enabled=" + prop(n, enabledProp) +
         "|focusable=" + prop(n, focusableProp) + "|focused=" + prop(n, focusedProp) + "|rect=" + prop(n, rectProp) +
         "|level=" + prop(n, headingProp) + "|live=" + prop(n, liveProp);
}

template <class F>
F slot(void* obj, int i) {
  return reinterpret_cast<F>((*reinterpret_cast<void***>(obj))[i]);
}

// The COM client, each step said with what it returned: created at all, the window's element
// from its handle, its name, its children (FindAll), a child's name and states, SetFocus and the
// Invoke pattern on the child named `name`, the focused element, and a focus event handler.
struct FocusHandler {
  void** vtbl;
  static HRESULT STDMETHODCALLTYPE qi(void* self, REFIID, void** out) {
    *out = self;
    return S_OK;
  }
  static ULONG STDMETHODCALLTYPE one(void*) { return 1; }
  static HRESULT STDMETHODCALLTYPE event(void*, void*) {
    std::printf("com focus event\n");
    return S_OK;
  }
};
void* focusHandlerVtbl[] = {reinterpret_cast<void*>(&FocusHandler::qi), reinterpret_cast<void*>(&FocusHandler::one),
                            reinterpret_cast<void*>(&FocusHandler::one), reinterpret_cast<void*>(&FocusHandler::event)};

void probeCom(HWND w, const std::string& name) {
  using Fn0 = HRESULT(STDMETHODCALLTYPE*)(void*);
  using FnP = HRESULT(STDMETHODCALLTYPE*)(void*, void**);
  using FnBstr = HRESULT(STDMETHODCALLTYPE*)(void*, BSTR*);
  using FnBool = HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*);
  using FnInt = HRESULT(STDMETHODCALLTYPE*)(void*, int*);
  using Rel = ULONG(STDMETHODCALLTYPE*)(void*);
  auto release = [](void* o) { if (o) slot<Rel>(o, 2)(o); };
  auto say = [](const char* what, HRESULT hr) { std::printf("com %s %08lx\n", what, (unsigned long)hr); };
  const GUID clsid = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
  const GUID iid = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
  void* uia = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &uia);
  say("create", hr);
  if (FAILED(hr) || !uia) return;
  void* el = nullptr;
  say("element-from-handle", slot<HRESULT(STDMETHODCALLTYPE*)(void*, HWND, void**)>(uia, 6)(uia, w, &el));
  void* cond = nullptr;
  say("true-condition", slot<FnP>(uia, 21)(uia, &cond));
  void* arr = nullptr;
  if (el && cond)
    say("find-all-children", slot<HRESULT(STDMETHODCALLTYPE*)(void*, int, void*, void**)>(el, 6)(el, 2, cond, &arr));
  int len = 0;
  if (arr) say("array-length", slot<FnInt>(arr, 3)(arr, &len));
  std::printf("com children %d\n", len);
  void* child = nullptr;
  for (int i = 0; arr && i < len; ++i) {
    void* c = nullptr;
    if (FAILED(slot<HRESULT(STDMETHODCALLTYPE*)(void*, int, void**)>(arr, 4)(arr, i, &c)) || !c) continue;
    BSTR b = nullptr;
    if (SUCCEEDED(slot<FnBstr>(c, 23)(c, &b)) && utf8(b) == name) {
      child = c;
      SysFreeString(b);
      break;
    }
    SysFreeString(b);
    release(c);
  }
  std::printf("com child named %s %s\n", name.c_str(), child ? "found" : "not found");
  if (child) {
    int type = 0;
    BOOL enabled = FALSE, focused = FALSE;
    say("control-type", slot<FnInt>(child, 21)(child, &type));
    say("is-enabled", slot<FnBool>(child, 28)(child, &enabled));
    std::printf("com type %d enabled %d\n", type, int(enabled));
    say("set-focus", slot<Fn0>(child, 3)(child));
    Sleep(500);
    say("has-keyboard-focus", slot<FnBool>(child, 26)(child, &focused));
    std::printf("com focused %d\n", int(focused));
    void* pat = nullptr;
    say("invoke-pattern", slot<HRESULT(STDMETHODCALLTYPE*)(void*, int, void**)>(child, 16)(child, invokePattern, &pat));
    release(pat);
    RECT r{};
    say("bounding-rectangle", slot<HRESULT(STDMETHODCALLTYPE*)(void*, RECT*)>(child, 43)(child, &r));
  }
  void* focused = nullptr;
  say("focused-element", slot<FnP>(uia, 8)(uia, &focused));
  release(focused);
  FocusHandler h{focusHandlerVtbl};
  say("add-focus-handler", slot<HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*)>(uia, 39)(uia, nullptr, &h));
  release(child);
  release(arr);
  release(cond);
  release(el);
  release(uia);
}

Node named(std::vector<Node>& kids, const std::string& name) {
  for (Node n : kids)
    if (prop(n, nameProp) == name) return n;
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vesk-uia-client probe|tree|focus|invoke|stale TITLE [NAME]\n");
    return 2;
  }
  const std::string cmd = utf8(argv[1]);
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HMODULE dll = LoadLibraryW(L"uiautomationcore.dll");
  if (!dll) {
    std::printf("no uiautomationcore.dll\n");
    return 1;
  }
  auto get = [dll](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  };
  get(api.nodeFromHandle, "UiaNodeFromHandle");
  get(api.getPropertyValue, "UiaGetPropertyValue");
  get(api.navigate, "UiaNavigate");
  get(api.nodeFromVariant, "UiaHUiaNodeFromVariant");
  get(api.nodeRelease, "UiaNodeRelease");
  get(api.setFocus, "UiaSetFocus");
  get(api.getPatternProvider, "UiaGetPatternProvider");
  get(api.invoke, "InvokePattern_Invoke");
  get(api.addEvent, "UiaAddEvent");
  if (!api.nodeFromHandle || !api.getPropertyValue || !api.navigate || !api.nodeFromVariant || !api.nodeRelease) {
    std::printf("uiautomationcore.dll lacks the node functions\n");
    return 1;
  }
  HWND w = FindWindowW(nullptr, argv[2]);
  if (!w) {
    std::printf("no window titled %s\n", utf8(argv[2]).c_str());
    return 1;
  }
  Node root = nullptr;
  HRESULT hr = api.nodeFromHandle(w, &root);
  if (FAILED(hr) || !root) {
    std::printf("node from handle %08lx\n", (unsigned long)hr);
    return 1;
  }
  std::vector<Node> kids = children(root);
  int status = 0;
  if (cmd == "probe") {
    std::printf("node name %s\nchildren %zu\n", prop(root, nameProp).c_str(), kids.size());
    if (!kids.empty()) {
      Node up = go(kids[0], parent);
      std::printf("parent of first %s\n", up ? prop(up, nameProp).c_str() : "none");
      if (up) api.nodeRelease(up);
    }
    probeCom(w, argc > 3 ? utf8(argv[3]) : "");
  } else if (cmd == "events") {
    Condition all{0};
    CacheRequest req{&all, 1, nullptr, 0, nullptr, 0, 1};
    HANDLE ev = nullptr;
    hr = api.addEvent(root, focusEvent, heard, 7, nullptr, 0, &req, &ev);
    std::printf("add event %08lx\n", (unsigned long)hr);
    std::fflush(stdout);
    Sleep(8000);
  } else if (cmd == "tree") {
    std::printf("window|%s\n", prop(root, nameProp).c_str());
    for (Node n : kids) std::printf("%s\n", line(n).c_str());
  } else if ((cmd == "focus" || cmd == "invoke" || cmd == "held") && argc > 3) {
    // A read that crossed a new tree finds the old one's elements gone: read again, for a while.
    Node n = named(kids, utf8(argv[3]));
    for (int i = 0; i < 100 && !n; ++i) {
      Sleep(50);
      release(kids);
      kids = children(root);
      n = named(kids, utf8(argv[3]));
    }
    if (!n) {
      std::printf("no child named %s\n", utf8(argv[3]).c_str());
      status = 1;
    } else if (cmd == "invoke") {
      Pattern p = nullptr;
      hr = api.getPatternProvider ? api.getPatternProvider(n, invokePattern, &p) : E_NOTIMPL;
      if (SUCCEEDED(hr) && p) hr = api.invoke ? api.invoke(p) : E_NOTIMPL;
      std::printf("invoke %08lx\n", (unsigned long)hr);
      status = SUCCEEDED(hr) && p ? 0 : 1;
    } else if (cmd == "held") {
      const std::string was = prop(n, nameProp);
      std::printf("holding\n");
      std::fflush(stdout);
      std::string now = was;
      for (int i = 0; i < 600 && now == was; ++i) {
        Sleep(50);
        now = prop(n, nameProp);
      }
      std::printf("held element's name %s\n", now.c_str());
    } else {
      hr = api.setFocus ? api.setFocus(n) : E_NOTIMPL;
      std::printf("set focus %08lx\n", (unsigned long)hr);
      status = SUCCEEDED(hr) ? 0 : 1;
    }
  } else {
    std::fprintf(stderr, "vesk-uia-client: unknown command %s\n", cmd.c_str());
    status = 2;
  }
  release(kids);
  api.nodeRelease(root);
  std::fflush(stdout);
  return status;
}
