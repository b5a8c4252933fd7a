// vesk-bench-frame: every scene of the screen-shot mode drawn through the program's own Draw into
// the App's canvas at k = 1, 1.5 and 2. Per scene and scale: a frame built and rasterised (median,
// 99th percentile), an unchanged frame, and how many frames a screen at rest skips. Run by
// bench/frame.sh.   Usage: vesk-bench-frame [FRAMES]
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "access/access.h"
#include "app/app.h"
#include "screens/screens.h"

namespace {

double cpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Nearest rank: the smallest sample with at least q of the samples at or below it.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  size_t rank = size_t(std::ceil(q * double(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// The screen-shot mode's scenes, in the order shotScene sets them.
const char* const sceneNames[] = {"start, found", "start, not found", "work", "work, details",
                                  "done", "fail", "choose"};

// The shipped manifest may offer no choices; the choose screen is then drawn with these.
std::vector<choice> sampleChoices() {
  std::vector<choice> out;
  const char* const labels[] = {"Windows build", "Linux build", "Web build", "HD textures", "Widescreen",
                                "Original music", "Debug tools", "Level editor", "Mod support"};
  for (int i = 0; i < 9; ++i)
    out.push_back({"c" + std::to_string(i), labels[i], i % 3 == 2 ? "" : "Downloads its own toolchain"});
  return out;
}

// HOME, the config and data folders, TMPDIR and the Wine prefix in a folder of our own, so that
// the record's start-up and the found scene's sample game touch nothing real.
struct scratchHome {
  std::string dir;
  scratchHome() {
    std::string tmpl = (getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                       std::string("/vesk-bench-frame.XXXXXX");
    if (!mkdtemp(tmpl.data())) {
      std::perror("vesk-bench-frame: a scratch folder");
      std::exit(1);
    }
    dir = tmpl;
    for (auto [name, sub] : {std::pair{"HOME", "/home"}, {"XDG_CONFIG_HOME", "/home/.config"},
                             {"XDG_DATA_HOME", "/home/.local/share"}, {"TMPDIR", "/tmp"}, {"WINEPREFIX", "/wine"}}) {
      std::filesystem::create_directories(dir + sub);
      setenv(name, (dir + sub).c_str(), 1);
    }
  }
  ~scratchHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

struct row {
  double first = 0, p50 = 0, p99 = 0, max = 0, wallP99 = 0, restP50 = 0, toldP50 = 0;
  int skipped = 0;
};

// A screen reader that listens, fed as the frame loop feeds it; the trees it is handed are kept
// as the server keeps them (the last one).
struct Listener : readers::Server {
  std::shared_ptr<const readers::Tree> last;
  bool listening() const override { return true; }
  void publish(std::shared_ptr<const readers::Tree> t) override { last = std::move(t); }
};

// One scene at the record's k: a few warm-up frames, `frames` frames each rasterised, then
// `frames` frames left to the canvas's own judgement. frame advances as the frame loop's tick
// advances it, so the work screen's bar moves as it does on screen.
row measure(App& a, int w, int h, int frames) {
  row r;
  double t0 = cpuMs();
  a.kit.forceRaster();
  Draw(a, w, h);
  r.first = cpuMs() - t0;
  for (int i = 0; i < 10; ++i) {
    ++a.frame;
    a.kit.forceRaster();
    Draw(a, w, h);
  }
  std::vector<double> cpu, wall, rest;
  for (int i = 0; i < frames; ++i) {
    ++a.frame;
    a.kit.forceRaster();
    double c0 = cpuMs(), w0 = wallMs();
    Draw(a, w, h);
    cpu.push_back(cpuMs() - c0);
    wall.push_back(wallMs() - w0);
  }
  for (int i = 0; i < frames; ++i) {
    ++a.frame;
    double c0 = cpuMs();
    bool changed = Draw(a, w, h);
    double dt = cpuMs() - c0;
    if (!changed) {
      ++r.skipped;
      rest.push_back(dt);
    }
  }
  // The same frames left to the canvas with a reader listening: each also tells what it shows,
  // and the tree is compared with the last one (and copied when it differs).
  Listener reader;
  std::vector<double> told;
  a.kit.telling = true;
  for (int i = 0; i < frames; ++i) {
    ++a.frame;
    double c0 = cpuMs();
    Draw(a, w, h);
    reader.frame(a.title, a.kit.told, a.kit.focus, a.kit.k);
    told.push_back(cpuMs() - c0);
  }
  a.kit.telling = false;
  r.toldP50 = percentile(told, 0.5);
  r.p50 = percentile(cpu, 0.5);
  r.p99 = percentile(cpu, 0.99);
  r.max = *std::max_element(cpu.begin(), cpu.end());
  r.wallP99 = percentile(wall, 0.99);
  if (!rest.empty()) r.restP50 = percentile(rest, 0.5);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  if (frames <= 0) {
    std::fputs("usage: vesk-bench-frame [FRAMES]\n", stderr);
    return 2;
  }
  scratchHome scratch;
  const double made0 = cpuMs();
  auto made = newApp(false, screenTable());
  const double madeMs = cpuMs() - made0;
  if (!made) {
    std::fprintf(stderr, "vesk-bench-frame: %s\n", made.error().text().c_str());
    return 1;
  }
  App& a = **made;
  const bool ownChoices = a.m.Choices.empty();

#ifdef __OPTIMIZE__
  const char* built = "optimised";
#else
  const char* built = "not optimised";
#endif
  std::printf("%d frames per scene and scale (%s build); times are this thread's CPU time "
              "(CLOCK_THREAD_CPUTIME_ID)\n", frames, built);
  std::printf("%-17s %-4s %-9s %8s %8s %8s %8s %9s %10s %8s %9s\n", "scene", "k", "image", "first", "p50", "p99",
              "max", "wall p99", "unchanged", "skipped", "read");
  std::printf("%-17s %-4s %-9s %8s %8s %8s %8s %9s %10s %8s %9s\n", "", "", "", "ms", "ms", "ms", "ms", "ms",
              "p50 ms", "at rest", "p50 ms");
  double worst[3] = {0, 0, 0};
  const double ks[] = {1.0, 1.5, 2.0};
  for (int ki = 0; ki < 3; ++ki) {
    const double k = ks[ki];
    a.kit.k = k;
    const int w = int(double(LW) * k), h = int(double(LH) * k);  // as Layout gives them
    for (int64_t n = 0; n < 7; ++n) {
      if (n == 6 && ownChoices) a.m.Choices = sampleChoices();
      a.quitting = false;
      a.shotMode.sceneN = n;
      a.frame = 8 * n + 1;
      a.shotScene();
      if (a.quitting) continue;
      row r = measure(a, w, h, frames);
      worst[ki] = std::max(worst[ki], r.p99);
      std::string name = sceneNames[n];
      if (n == 6 && ownChoices) name += " *";
      char rest[16] = "-";
      if (r.skipped > 0) std::snprintf(rest, sizeof rest, "%.3f", r.restP50);
      std::printf("%-17s %-4g %4dx%-4d %8.3f %8.3f %8.3f %8.3f %9.3f %10s %7.0f%% %9.3f\n", name.c_str(), k, w, h,
                  r.first, r.p50, r.p99, r.max, r.wallP99, rest, 100.0 * r.skipped / frames, r.toldP50);
      if (n == 6 && ownChoices) a.m.Choices.clear();
    }
  }
  std::printf("worst p99: k=1 %.3f ms (target < 2 ms), k=1.5 %.3f ms, k=2 %.3f ms (target < 4 ms)\n", worst[0],
              worst[1], worst[2]);
  std::printf("the App record made (faces parsed, manifest, state, game search): %.3f ms\n", madeMs);
  std::puts("first: the scene's first frame at this k (faces made on first use, glyph caches cold)");
  std::puts("p50/p99/max: Draw with the raster forced (build the display list + rasterise); p99 by nearest rank");
  std::puts("wall p99: the same frames by steady_clock (counts time the thread waited for a core)");
  std::puts("unchanged: Draw when the display list equals the last one (built and compared, not rasterised)");
  std::puts("skipped at rest: frames of the same scene, one tick apart, that the canvas did not rasterise");
  std::puts("  (the work screen's bar highlight moves every tick, so it redraws every frame)");
  std::puts("read: the same frames with a screen reader listening: each tells what it shows and is compared");
  std::puts("  with the last tree (copied when it differs); the raster left to the canvas as in 'unchanged'");
  if (ownChoices) std::puts("* the shipped manifest has no choices: nine sample choices drawn on the choose screen");
  return 0;
}
