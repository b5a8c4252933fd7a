// The press gate: a button's presses while its last one is under way or just taken are ignored;
// other buttons are not held up; a token released on another thread ends the press.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/press.h"

using namespace std::chrono_literals;

TEST(PressGate, OncePerPressAndHalfASecondApart) {
  PressGate::clock::time_point now{};
  PressGate g([&now] { return now; });

  auto play = g.take("play a");
  ASSERT_TRUE(play);
  EXPECT_TRUE(g.take("play b")) << "another button is not held up";
  now += 2s;
  EXPECT_FALSE(g.take("play a")) << "still being carried out";
  play.reset();  // ends at 2 s
  now += 499ms;
  EXPECT_FALSE(g.take("play a")) << "less than half a second after it ended";
  now += 1ms;
  auto again = g.take("play a");
  EXPECT_TRUE(again);
  again.reset();
  struct Case { std::chrono::milliseconds after; bool taken; } cases[] = {
      {0ms, false}, {100ms, false}, {400ms, false}, {500ms, true}, {520ms, false}, {1100ms, true},
  };
  const auto t0 = now;
  for (auto& c : cases) {
    now = t0 + c.after;
    EXPECT_EQ(bool(g.take("play a")), c.taken) << c.after.count() << " ms";
  }
}

TEST(PressGate, ATokenHeldByAnotherThreadEndsThePressThere) {
  std::atomic<PressGate::clock::rep> now{0};
  PressGate g([&now] { return PressGate::clock::time_point(PressGate::clock::duration(now.load())); });
  auto busy = g.take("open /x");
  ASSERT_TRUE(busy);
  const auto at = [](auto d) { return std::chrono::duration_cast<PressGate::clock::duration>(d).count(); };
  now = at(10s);
  std::thread t([b = std::move(busy)] {});  // the opener answers on its own task
  t.join();
  now = at(10s + 499ms);
  EXPECT_FALSE(g.take("open /x"));
  now = at(10s + 500ms);
  EXPECT_TRUE(g.take("open /x"));
}
