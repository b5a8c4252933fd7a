// One typical frame of the launcher (header, two cards, fourteen output lines, a progress bar,
// three buttons, the message line) recorded, rasterised and recorded again unchanged, at the
// scales a monitor gives. Prints thread CPU time per frame; built and run by bench/frame.sh.
#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "draw/draw.h"

namespace {

double cpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

struct scratch {
  std::vector<std::string> note;
  std::string path, line;
};

void frame(canvas& cv, scratch& s, int n) {
  cv.beginFrame(int(900 * cv.k), int(580 * cv.k));
  cv.fill(bg);
  cv.rect(0, 0, 900, 96, rgb(0x0b0e14));
  cv.rect(0, 92, 900, 4, cv.accent);
  cv.text("Quorvale Vesk", 36, 20, 28, bold, ink);
  cv.text("Rebuilt for your computer from your own copy of the game", 36, 58, 15, regular, dim);
  cv.text("v0.1.0", 864 - cv.width("v0.1.0", 13, mono), 26, 13, mono, dim);
  cv.button(734, 50, 130, 30, "All games", false, true, [] {});
  cv.card(110, 80, "GAME FOLDER");
  cv.dot(62, 158, good);
  cv.fitInto(s.path, "/home/player/.local/share/Steam/steamapps/common/Quorvale Extended Edition/game",
             15, mono, 760);
  cv.text(s.path, 76, 150, 15, mono, ink);
  cv.round(36, 200, 828, 10, 5, panel);
  cv.round(36, 200, 300 + n % 500, 10, 5, cv.accent);
  cv.round(36, 250, 828, 240, 8, panel);
  for (int i = 0; i < 14; ++i) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "[%d/40] Compiling src/engine/module_%03d.c with -O2 -g -fPIC -Wall",
                  i + n, i * 7 + n);
    cv.fitInto(s.line, buf, 12, mono, 796);
    cv.text(s.line, 52, 268 + 16.5 * i, 12, mono, dim);
  }
  cv.button(36, 518, 160, 40, "Back", false, true, [] {});
  cv.button(208, 518, 160, 40, "Show details", false, true, [] {});
  cv.button(664, 510, 200, 54, "Build my vesk", true, true, [] {});
  cv.fitInto(s.line, "Could not read the folder you picked", 14, regular, 828);
  cv.text(s.line, 36, 548, 14, regular, warn);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu";
  std::string bytes[3];
  const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
  for (double k : {1.0, 1.5, 2.0}) {
    canvas cv;
    cv.k = k;
    for (int i = 0; i < 3; ++i) {
      if (bytes[i].empty()) {
        std::ifstream in(dir + "/" + files[i], std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        bytes[i] = ss.str();
      }
      auto src = faceSource::parse(bytes[i]);
      if (!src) {
        std::fprintf(stderr, "bench/frame: %s: %s\n", files[i], src.error().text().c_str());
        return 1;
      }
      cv.srcs[size_t(i)] = *src;
    }
    scratch s;
    for (int i = 0; i < 30; ++i) {  // faces made, glyph caches warm
      frame(cv, s, i);
      cv.endFrame();
    }
    const int frames = 500;
    double record = 0, raster = 0, idle = 0;
    for (int i = 0; i < frames; ++i) {
      double t0 = cpuMs();
      frame(cv, s, 100 + i);
      double t1 = cpuMs();
      bool drawn = cv.endFrame();
      double t2 = cpuMs();
      frame(cv, s, 100 + i);
      bool again = cv.endFrame();
      double t3 = cpuMs();
      if (!drawn || again) {
        std::fprintf(stderr, "bench/frame: a changed frame was skipped or an unchanged one drawn\n");
        return 1;
      }
      record += t1 - t0;
      raster += t2 - t1;
      idle += t3 - t2;
    }
    std::printf("k=%-4g %4dx%-4d  record %.3f ms  rasterise %.3f ms  unchanged frame %.3f ms\n", k,
                cv.imageW(), cv.imageH(), record / frames, raster / frames, idle / frames);
  }
}
