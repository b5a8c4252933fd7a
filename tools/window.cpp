// vesk-window: opens the window shell for a while and reports what it cost, for bench/window.sh.
// "idle" presents one frame and then only ticks, "rest" presents one frame and then ticks that
// sleep until input (a second at most), "every" presents each tick, "bare" is a plain SDL2 window
// with SDL's defaults presenting each tick.
//   vesk-window [--mode idle|rest|every|bare] [--seconds N] [--since REALTIME_NS]
#include <SDL.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "window/window.h"

namespace {

int usage() {
  std::fputs("usage: vesk-window [--mode idle|rest|every|bare] [--seconds N] [--since REALTIME_NS]\n", stderr);
  return 2;
}

int64_t realtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long peakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// A frame with something in it: a gradient, so that no blit can be skipped as all one colour.
std::vector<uint32_t> frame(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = uint32_t((x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40);
  return px;
}

struct Figures {
  double firstMs = 0, cpu = 0, wall = 0;
};

// Runs `seconds` after the first frame is shown; the CPU is counted from then on.
template <class Tick>
void measure(int seconds, Figures& f, Tick tick) {
  double c0 = cpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  auto end = t0 + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) tick();
  f.cpu = cpuSeconds() - c0;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int runShell(const std::string& mode, int seconds, int64_t since, Figures& f) {
  auto w = shell::Window::open({.title = "vesk-window"});
  if (!w) {
    std::fprintf(stderr, "vesk-window: %s\n", w.error().msg.c_str());
    return 1;
  }
  int pw = w->pixelWidth(), ph = w->pixelHeight();
  auto px = frame(pw, ph);
  auto show = [&] {
    if (auto st = w->present(reinterpret_cast<const uint8_t*>(px.data()), pw * 4, pw, ph); !st) {
      std::fprintf(stderr, "vesk-window: %s\n", st.error().msg.c_str());
      std::exit(1);
    }
  };
  show();
  f.firstMs = (realtimeNs() - since) / 1e6;
  shell::Input in;
  measure(seconds, f, [&] {
    w->tick(in, mode == "rest" ? std::chrono::seconds(1) : std::chrono::milliseconds(0));
    if (mode == "every" || in.exposed) show();
  });
  return 0;
}

// What an SDL2 program gets without asking for anything: SDL's default renderer, presenting a
// streaming texture every 1/30 s.
int runBare(int seconds, int64_t since, Figures& f) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "vesk-window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("vesk-window bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 900, 580, 0);
  SDL_Renderer* r = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
  SDL_Texture* t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 900, 580) : nullptr;
  if (!t) {
    std::fprintf(stderr, "vesk-window: %s\n", SDL_GetError());
    return 1;
  }
  auto px = frame(900, 580);
  auto show = [&] {
    SDL_UpdateTexture(t, nullptr, px.data(), 900 * 4);
    SDL_RenderCopy(r, t, nullptr, nullptr);
    SDL_RenderPresent(r);
  };
  show();
  f.firstMs = (realtimeNs() - since) / 1e6;
  measure(seconds, f, [&] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    show();
    SDL_Delay(33);
  });
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "idle";
  int seconds = 10;
  int64_t since = realtimeNs();
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--mode") mode = argv[++i];
    else if (a == "--seconds") seconds = std::atoi(argv[++i]);
    else if (a == "--since") since = std::atoll(argv[++i]);
    else return usage();
  }
  if ((mode != "idle" && mode != "rest" && mode != "every" && mode != "bare") || seconds <= 0) return usage();
  Figures f;
  int rc = mode == "bare" ? runBare(seconds, since, f) : runShell(mode, seconds, since, f);
  if (rc != 0) return rc;
  std::printf("mode=%s first_frame_ms=%.1f cpu_s=%.3f wall_s=%.2f cpu_pct=%.2f peak_rss_kb=%ld\n", mode.c_str(),
              f.firstMs, f.cpu, f.wall, 100 * f.cpu / f.wall, peakKb());
  return 0;
}
