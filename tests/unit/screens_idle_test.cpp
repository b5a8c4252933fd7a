// A screen at rest costs no allocation: every scene of the screen-shot mode, and the picker,
// drawn through the program's own Draw at each scale, with calls of operator new counted on the
// drawing thread while a frame like the last one is drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "access/access.h"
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
  bool told = false;  // a screen reader was handed a new tree
};

// A screen reader that listens, as the frame loop feeds it: the trees handed over are counted.
struct Listener : readers::Server {
  int published = 0;
  bool listening() const override { return true; }
  void publish(std::shared_ptr<const readers::Tree>) override { ++published; }
};

// Draw as the frame loop calls it, the tree handed to the reader when there is one.
bool drawTelling(App& a, int w, int h, Listener* reader) {
  a.kit.telling = reader != nullptr;
  const bool changed = Draw(a, w, h);
  if (reader) reader->frame(a.title, a.kit.told, a.kit.focus, a.kit.k);
  return changed;
}

// A few ticks of the frame loop, then one more Draw with the frame counter standing still, as
// between two ticks of a screen at rest: the calls of operator new it makes.
Resting restingDraw(App& a, int w, int h, Listener* reader = nullptr) {
  for (int i = 0; i < 3; ++i) {
    a.Update({});
    drawTelling(a, w, h, reader);
  }
  drawTelling(a, w, h, reader);
  Resting r;
  const int before = reader ? reader->published : 0;
  allocations = 0;
  counting = true;
  r.changed = drawTelling(a, w, h, reader);
  counting = false;
  r.allocations = allocations;
  r.told = reader && reader->published != before;
  return r;
}

struct Idle : testing::Test {
  scratchHome home;
  scopedEnv tmp{tempVar, home.dir.mkdir("tmp")};
};

const double scales[] = {1, 1.5, 2};

// The series in table order; a row's scenes set the record up as the screen-shot mode does.
void everyShotSceneAtRest(Listener* reader = nullptr) {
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
        a.shotMode.sceneN = n;
        a.frame = 1;
        a.shotScene();
        ASSERT_FALSE(a.quitting);
        ASSERT_EQ(a.scr, row.id);
        const Resting r = restingDraw(a, w, h, reader);
        EXPECT_EQ(r.allocations, 0);
        if (reader) {
          EXPECT_FALSE(a.kit.told.empty());
        }
        // The work screen's highlight moves with the frame counter and its clock with the time;
        // every other screen at rest draws what it drew, as the frame loop, which sleeps on
        // the screens whose rows do not say they move, takes for granted.
        if (!row.moves) {
          EXPECT_FALSE(r.changed);
          EXPECT_FALSE(r.told);
        }
      }
    }
    EXPECT_GE(n, 7);
  }
}

TEST_F(Idle, EveryShotSceneAtRestAllocatesNothing) { everyShotSceneAtRest(); }

// With a screen reader listening every frame also tells what it shows; a frame that tells what
// the last one told is one comparison: nothing made, nothing handed over.
TEST_F(Idle, EveryShotSceneAtRestWithAReaderAllocatesNothing) {
  Listener reader;
  everyShotSceneAtRest(&reader);
  EXPECT_GT(reader.published, 7);
}

// The build folder under a home named in other scripts: its letters come from the system's
// fonts and its right-to-left words are reordered, and a frame at rest still makes nothing.
TEST_F(Idle, EveryShotSceneInOtherScriptsAtRestAllocatesNothing) {
  const std::string name = home.dir.mkdir("ゲーム 游戏 한국 Ελληνικά "
                                          "Игры العربية "
                                          "עברית 🦊");
  scopedEnv there{"HOME", name};
#ifdef _WIN32
  scopedEnv profile{"USERPROFILE", name};
#endif
  everyShotSceneAtRest();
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
