// Desktop notifications where there is nothing to tell: no session bus, a bus address that leads
// nowhere, texts the bus cannot carry. Each is an error at once, never a bus started on demand.
// (A real bus with a fake notification service: tests/e2e/notify_test.sh.)
#include <gtest/gtest.h>

#include "platform/notify.h"
#include "scratch.h"

TEST(DesktopNotify, NothingToTellIsAnErrorAtOnce) {
  scratchDir d;
  scopedEnv runtime("XDG_RUNTIME_DIR", d.path());  // no "bus" in it
  scopedEnv display("DISPLAY", ":9");             // what libdbus would start a bus for
  struct Case {
    const char* name;
    std::optional<std::string> address;
    std::string summary, error;
  } cases[] = {
      {"no session bus", std::nullopt, "Game is ready to play", "session bus: none"},
      {"a bus that is not there", "unix:path=" + d / "gone", "Game is ready to play", "session bus: "},
      {"a summary that is not UTF-8", "unix:path=" + d / "gone", "Game \xff is ready", "notify: the text is not UTF-8"},
  };
  const auto saved = readEnv("DBUS_SESSION_BUS_ADDRESS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnv("DBUS_SESSION_BUS_ADDRESS", c.address);
    auto r = desktopNotify("vesk installer", c.summary, "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind(c.error, 0), 0u) << r.error().text();
  }
  writeEnv("DBUS_SESSION_BUS_ADDRESS", saved);
}
