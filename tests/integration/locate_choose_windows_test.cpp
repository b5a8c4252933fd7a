// The system's folder dialog, opened by pickAnswer and answered as a user would: a folder whose
// name is outside the ANSI code page typed into it and taken, and a cancel.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/path.h"
#include "locate/choose.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// The dialog's window once it shows; a minute at most, since a busy machine starts it slowly.
HWND waitForDialog(const std::wstring& title) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    if (HWND w = FindWindowW(nullptr, title.c_str()); w && IsWindowVisible(w)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

HWND editOf(HWND dialog) {
  HWND found = nullptr;
  EnumChildWindows(
      dialog,
      [](HWND w, LPARAM out) -> BOOL {
        wchar_t cls[32] = {};
        GetClassNameW(w, cls, 32);
        if (std::wstring_view(cls) != L"Edit" || !IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

struct Answer {
  Result<std::optional<std::string>> got = std::nullopt;
};

TEST(FolderDialogWindows, TheSystemsDialogAnswersAFolderOrACancel) {
  const fs::path scratch = utf8Path(makeTempDir("vesk-choose"));
  const fs::path target = scratch / utf8Path("Ziel J\u00fcrgen \u65e5\u672c");
  fs::create_directories(target);
  const std::string title = "Wo \u65e5\u672c " + pathText(scratch.filename());
  const std::wstring wtitle = utf8Path(title).wstring();

  for (const bool take : {true, false}) {
    SCOPED_TRACE(take ? "take" : "cancel");
    Answer a;
    std::thread shown([&] { a.got = pickAnswer(title, pathText(scratch)); });
    HWND dialog = waitForDialog(wtitle);
    if (!dialog) {
      shown.detach();  // nothing answers it: the process ends with the test
      FAIL() << "no dialog titled " << title;
    }
    if (take) {
      HWND edit = editOf(dialog);
      ASSERT_NE(edit, nullptr);
      SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    } else {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    shown.join();
    ASSERT_TRUE(a.got) << a.got.error().text();
    if (take) {
      ASSERT_TRUE(a.got->has_value());
      EXPECT_EQ(**a.got, cleanPath(pathText(target)));
    } else {
      EXPECT_FALSE(a.got->has_value());
    }
  }
  fs::remove_all(scratch);
}

}  // namespace
