// An idle frame (one drawn like the last) allocates nothing: every allocation of this program
// is counted, and a typical screen's frame is drawn again and again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "draw_fonts.h"

namespace {
std::atomic<long> allocations{0};
}

// The replaced operator new takes its memory from malloc, so the free in operator delete is its
// match; GCC, seeing both inlined, cannot tell.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The no-throw forms too (the standard library's temporary buffers use them), so that every
// block the deletes below free came from malloc.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void typicalFrame(Canvas& cv, int& clicks) {
  cv.beginFrame(900, 580);
  cv.fill(bg);
  cv.rect(0, 0, 900, 96, rgb(0x0b0e14));
  cv.rect(0, 92, 900, 4, cv.accent);
  cv.text("Quorvale Vesk", 36, 20, 28, bold, ink);
  cv.text("Rebuilt for your computer from your own copy of the game", 36, 58, 15, regular, dim);
  double vw = cv.width("v0.1.0", 13, mono);
  cv.text("v0.1.0", 864 - vw, 26, 13, mono, dim);
  cv.button(734, 50, 130, 30, "All games", {}, [&clicks] { ++clicks; });
  cv.card(120, 140, "GAME FOLDER");
  cv.dot(62, 170, good);
  cv.text(cv.fit("/home/player/.local/share/Steam/steamapps/common/Quorvale Extended Edition/game", 15, mono, 700),
          76, 162, 15, mono, ink);
  const auto note = cv.wrap("The first build downloads its own toolchain, which takes a while; later builds "
                            "reuse it. Your game folder is only ever read.", 15, regular, 828);
  for (size_t i = 0; i < note.size(); ++i) cv.text(note[i], 36, 376 + 22 * double(i), 15, regular, dim);
  cv.text(cv.print("{} so far", "12 min 5 s"), 36, 222, 14, regular, dim);
  cv.round(36, 300, 828, 10, 5, panel);
  cv.line(55, 328, 60, 333, 2.5, white);
  cv.beginClip({0, 158, 900, 540});
  cv.button(36, 450, 266, 32, "Game one", {}, [&clicks] { ++clicks; });
  cv.endClip();
  cv.button(664, 510, 200, 54, "Build my vesk", {.primary = true}, [&clicks] { ++clicks; });
  cv.button(36, 518, 160, 40, "Back", {.enabled = false}, [] {});
  cv.text(cv.fit("Could not read the folder", 14, regular, 828), 36, 548, 14, regular, warn);
}

}  // namespace

TEST(Idle, AnUnchangedFrameAllocatesNothing) {
  Canvas cv;
  setUpFaces(cv);
  int clicks = 0;
  cv.setPointer(700, 530);  // over "Build my vesk"
  for (int i = 0; i < 2; ++i) {
    typicalFrame(cv, clicks);
    cv.endFrame();
  }
  long before = allocations.load();
  typicalFrame(cv, clicks);
  bool drawn = cv.endFrame();
  long during = allocations.load() - before;
  EXPECT_FALSE(drawn);
  EXPECT_EQ(during, 0);
  EXPECT_TRUE(cv.hover);
  EXPECT_EQ(cv.nextHits.size(), 3u);
  // A changed frame is drawn, and the one after it is idle again.
  cv.setPointer(0, 0);
  typicalFrame(cv, clicks);
  EXPECT_TRUE(cv.endFrame());
  before = allocations.load();
  typicalFrame(cv, clicks);
  EXPECT_FALSE(cv.endFrame());
  EXPECT_EQ(allocations.load() - before, 0);
}
