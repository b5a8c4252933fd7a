// regValue against the real registry: values written under a key of the test's own in
// HKCU\Software\VeskTest, read back by path, and the key removed afterwards.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace {

// "%NAME%" as the environment holds it, read directly, in UTF-8.
std::string expand(const std::string& ref) {
  const std::wstring name(ref.begin() + 1, ref.end() - 1);
  const wchar_t* v = _wgetenv(name.c_str());
  if (!v || !*v) return ref;
  const int n = WideCharToMultiByte(CP_UTF8, 0, v, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, v, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

class RegistryWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    const unsigned id = std::random_device{}();
    key = L"Software\\VeskTest\\" + std::to_wstring(id);
    path = "HKCU\\Software\\VeskTest\\" + std::to_string(id);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  void TearDown() override {
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND)
        << "the test's key was left behind";
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VeskTest");  // only when no other test's is left
  }

  // Stores `bytes` bytes of data under sub\name of the test's key.
  void set(const std::wstring& sub, const std::wstring& name, DWORD type, const void* data,
           size_t bytes) {
    const std::wstring k = sub.empty() ? key : key + L"\\" + sub;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, k.c_str(), name.c_str(), type, data, DWORD(bytes)),
              ERROR_SUCCESS);
  }
  // A string with its terminating NUL, as the registry editors store it.
  void setText(const std::wstring& sub, const std::wstring& name, DWORD type, const std::wstring& v) {
    set(sub, name, type, v.c_str(), (v.size() + 1) * sizeof(wchar_t));
  }

  std::wstring key;  // under HKEY_CURRENT_USER
  std::string path;  // the same as regValue names it
};

TEST_F(RegistryWindows, StringValuesOnly) {
  const std::wstring longText(1000, L'x');  // more than the first read's buffer
  const DWORD number = 1;
  const unsigned char bin[] = {'a', 0, 'b', 0, 0, 0};
  const wchar_t multi[] = L"a\0b\0";
  const wchar_t noNul[] = {L'e', L'n', L'd'};
  const wchar_t innerNul[] = L"abc\0def";
  setText(L"", L"Path", REG_SZ, L"C:\\Games\\Vesk");
  setText(L"", L"", REG_SZ, L"the default");
  setText(L"", L"Expand", REG_EXPAND_SZ, L"%SystemRoot%\\system32");
  setText(L"", L"ExpandGame", REG_EXPAND_SZ, L"%ProgramFiles%\\Lantern Harbor");
  setText(L"", L"ExpandUnset", REG_EXPAND_SZ, L"%VESK_NO_SUCH_VARIABLE%\\x");
  setText(L"", L"ExpandLong", REG_EXPAND_SZ, L"%SystemRoot%" + std::wstring(600, L'y'));
  setText(L"", L"ExpandSzNotExpandedAsSz", REG_SZ, L"%SystemRoot%");
  setText(L"", L"Empty", REG_SZ, L"");
  setText(L"", L"Long", REG_SZ, longText);
  setText(L"D\u00fcsseldorf", L"Stadt", REG_SZ, L"K\u00f6ln \u65e5\u672c");
  set(L"", L"NoNul", REG_SZ, noNul, sizeof noNul);
  set(L"", L"InnerNul", REG_SZ, innerNul, sizeof innerNul);
  set(L"", L"Num", REG_DWORD, &number, sizeof number);
  set(L"", L"Bin", REG_BINARY, bin, sizeof bin);
  set(L"", L"Multi", REG_MULTI_SZ, multi, sizeof multi);

  struct Case { std::string rel, want; } cases[] = {
      {"\\Path", "C:\\Games\\Vesk"},
      {"\\path", "C:\\Games\\Vesk"},                       // names ignore case
      {"\\", "the default"},                               // empty name: the key's own value
      // Expanded as a path that uses it must be; a variable that is not set stays as written.
      {"\\Expand", expand("%SystemRoot%") + "\\system32"},
      {"\\ExpandGame", expand("%ProgramFiles%") + "\\Lantern Harbor"},
      {"\\ExpandUnset", "%VESK_NO_SUCH_VARIABLE%\\x"},
      {"\\ExpandLong", expand("%SystemRoot%") + std::string(600, 'y')},
      {"\\ExpandSzNotExpandedAsSz", "%SystemRoot%"},   // a plain string is taken as it is
      {"\\Empty", ""},
      {"\\Long", std::string(1000, 'x')},
      {"\\D\u00fcsseldorf\\Stadt", "K\u00f6ln \u65e5\u672c"},
      {"\\D\u00dcSSELDORF\\Stadt", "K\u00f6ln \u65e5\u672c"},
      {"\\NoNul", "end"},                                  // stored without its NUL
      {"\\InnerNul", "abc"},                               // up to the first NUL
      // Not strings, or not there.
      {"\\Num", ""},
      {"\\Bin", ""},
      {"\\Multi", ""},
      {"\\Missing", ""},
      {"\\Missing\\Path", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(regValue(path + c.rel), c.want) << path + c.rel;
}

TEST_F(RegistryWindows, OnlyTheRootsItKnows) {
  setText(L"", L"Path", REG_SZ, L"C:\\Games\\Vesk");
  const std::string rest = path.substr(4);  // after "HKCU"
  for (const std::string& p : {"HKEY_CURRENT_USER" + rest, "hkcu" + rest, "HKCR" + rest,
                               "HKLM" + rest})
    EXPECT_EQ(regValue(p + "\\Path"), "") << p;
  EXPECT_EQ(regValue(path + "\\Path"), "C:\\Games\\Vesk");
  EXPECT_EQ(regValue("HKCU"), "");
  EXPECT_EQ(regValue(""), "");
}

}  // namespace
