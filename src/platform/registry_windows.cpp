// Registry values from the real registry: the 64-bit view, string types only (expandable ones
// expanded), the key closed on every way out. Paths need no mapping here.
#include "platform/registry.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "base/utf16_windows.h"

namespace {

class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (k_) RegCloseKey(k_);
  }
  HKEY* out() { return &k_; }
  HKEY get() const { return k_; }

 private:
  HKEY k_ = nullptr;
};

// A REG_EXPAND_SZ value's %NAME% references filled in from this process's environment, as
// Explorer does before it uses such a path; a reference to no variable stays as written.
std::wstring expanded(const std::wstring& w) {
  std::wstring out(w.size() + 64, L'\0');
  for (;;) {
    const DWORD n = ExpandEnvironmentStringsW(w.c_str(), out.data(), DWORD(out.size()));
    if (n == 0) return w;
    if (n <= out.size()) {
      out.resize(n - 1);  // n counts the terminating NUL
      return out;
    }
    out.resize(n);
  }
}

}  // namespace

std::string regValue(std::string_view path) {
  const auto p = splitRegPath(path);
  if (!p) return {};
  const std::string_view rootName = p->root, key = p->key, name = p->name;
  HKEY root;
  if (rootName == "HKLM") {
    root = HKEY_LOCAL_MACHINE;
  } else if (rootName == "HKCU") {
    root = HKEY_CURRENT_USER;
  } else {
    return {};
  }

  // No KEY_WOW64_* flag: a 64-bit program reads the 64-bit view, and a path that wants the
  // 32-bit one names WOW6432Node itself.
  KeyHandle k;
  if (RegOpenKeyExW(root, widen(key).c_str(), 0, KEY_QUERY_VALUE, k.out()) != ERROR_SUCCESS) return {};
  const std::wstring wname = widen(name);
  std::vector<wchar_t> buf(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = DWORD(buf.size() * sizeof(wchar_t));
    const LSTATUS st = RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(buf.data()), &size);
    if (st == ERROR_MORE_DATA) {
      // The value may grow between two calls; ask again with the size just reported.
      buf.resize(size / sizeof(wchar_t) + 2);
      continue;
    }
    if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // The data need not end in NUL: take what was stored, up to the first NUL if any.
    std::wstring_view w(buf.data(), size / sizeof(wchar_t));
    if (const size_t nul = w.find(L'\0'); nul != std::wstring_view::npos) w = w.substr(0, nul);
    if (type == REG_EXPAND_SZ) return narrow(expanded(std::wstring(w)));
    return narrow(w);
  }
}

std::string hostPath(std::string_view path) { return std::string(path); }
