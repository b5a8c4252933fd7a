// A screen at rest costs no allocation: every scene of the screen-shot mode, and the picker,
// drawn through the program's own Draw at each scale, with calls of operator new counted on the
// drawing thread while a frame like the last one is drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "app/app.h"
#include "scratch.h"
#include "screens/screens.h"

namespace {
// Only the drawing thread counts: a library's helper thread must not make a frame look guilty.
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

// The replaced operator new takes its memory from malloc, so the free in operator delete is its
// match; GCC, seeing both inlined, cannot tell.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The no-throw forms too (the standard library's temporary buffers use them), so that every
// block the deletes below free came from malloc.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Resting {
  long allocations = 0;
  bool changed = false;
};

// A few ticks of the frame loop, then one more Draw with the frame counter standing still, as
// between two ticks of a screen at rest: the calls of operator new it makes.
Resting restingDraw(App& a, int w, int h) {
  for (int i = 0; i < 3; ++i) {
    a.Update({});
    Draw(a, w, h);
  }
  Draw(a, w, h);
  Resting r;
  allocations = 0;
  counting = true;
  r.changed = Draw(a, w, h);
  counting = false;
  r.allocations = allocations;
  return r;
}

struct Idle : testing::Test {
  scratchHome home;
  scopedEnv tmp{tempVar, home.dir.mkdir("tmp")};
};

const double scales[] = {1, 1.5, 2};

// The series in table order; a row's scenes set the record up as the screen-shot mode does.
TEST_F(Idle, EveryShotSceneAtRestAllocatesNothing) {
  auto made = newApp(false, screenTable());
  ASSERT_TRUE(made) << made.error().text();
  App& a = **made;
  if (a.m.Choices.empty())
    for (int i = 0; i < 5; ++i)
      a.m.Choices.push_back({"c" + std::to_string(i), "Choice " + std::to_string(i), "Its note"});
  for (double k : scales) {
    a.kit.k = k;
    const int w = int(double(LW) * k), h = int(double(LH) * k);
    int64_t n = 0;
    for (const ScreenRow& row : screenTable()) {
      for (size_t s = 0; s < row.scenes.size(); ++s, ++n) {
        SCOPED_TRACE(testing::Message() << "screen " << row.id << ", scene " << s << ", k=" << k);
        a.quitting = false;
        a.shotMode.shotN = n;
        a.shotMode.sceneN = n;
        a.frame = 1;
        a.shotScene();
        ASSERT_FALSE(a.quitting);
        ASSERT_EQ(a.scr, row.id);
        const Resting r = restingDraw(a, w, h);
        EXPECT_EQ(r.allocations, 0);
        // The work screen's highlight moves with the frame counter and its clock with the time;
        // every other screen at rest draws what it drew, as the frame loop, which sleeps on
        // the screens whose rows do not say they move, takes for granted.
        if (!row.moves) {
          EXPECT_FALSE(r.changed);
        }
      }
    }
    EXPECT_GE(n, 7);
  }
}

TEST_F(Idle, ThePickerAtRestAllocatesNothing) {
  auto made = newApp(true, screenTable());
  ASSERT_TRUE(made) << made.error().text();
  App& a = **made;
  ASSERT_EQ(a.scr, scPick);
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k=" << k);
    a.kit.k = k;
    const Resting r = restingDraw(a, int(double(LW) * k), int(double(LH) * k));
    EXPECT_EQ(r.allocations, 0);
    EXPECT_FALSE(r.changed);
  }
}

}  // namespace
