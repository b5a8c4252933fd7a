// The screen-shot mode: the series of sample scenes that the screens' rows list, set one every
// eight ticks (a scene with nothing to show passed over), the sample values every picture
// shares, and each drawn frame saved as a PNG.
#include <algorithm>

#include "app/app.h"
#include "app/shots.h"
#include "base/fs.h"
#include "base/path.h"

namespace {

// The sample output every scene shares: three steps of a port's setup.
const char* const sampleLines[] = {
    "[2/11] Copying your game into the build folder",
    "  Already in game\\ (skipping).",
    "",
    "[3/11] Checking the game's program",
    "  Already done (skipping).",
    "",
    "[4/11] Analysing the game's program (this takes about ten minutes)",
    "  Disassembling...",
};
const char* const sampleReason =
    "The C compiler did not install. Install the build tools of your system, then run the setup again.";

// A file name for each requirement: its first alternative with the pattern characters filled in.
void makeSampleGame(const manifest& m, const std::string& dir) {
  (void)mkdirAll(dir, 0755);
  for (const auto& req : m.Game.Files) {
    std::string name = req.substr(0, req.find('|'));
    std::replace(name.begin(), name.end(), '?', 'x');
    std::string filled;
    for (char ch : name) filled += ch == '*' ? std::string("game") : std::string(1, ch);
    (void)writeFile(joinPath(dir, filled), "", 0644);
  }
}

}  // namespace

namespace shots {

void samples(App& a, Shared& s) {
  s.start = std::chrono::steady_clock::now() - std::chrono::seconds(754);
  s.prog = Progress{};
  for (const char* l : sampleLines) s.prog.add(std::string(l) + "\n");
  s.prog.lines.pop_back();  // eight lines, the last one the line being written
  s.prog.step = 4;
  s.prog.steps = 11;
  s.prog.stepText = std::string(sampleLines[6]).substr(7);
  a.msg.clear();
  a.freeSample = 120'400'000'000;
}

bool startFound(App& a, Shared&) {
  std::string dir = joinPath(tempDir(), "SteamLibrary", "steamapps", "common", a.m.Game.Steam);
  makeSampleGame(a.m, dir);
  a.st.Game = dir;
  a.found = "Found in your Steam library";
  return true;
}

bool startMissing(App& a, Shared&) {
  a.st.Game.clear();
  return true;
}

bool workPlain(App& a, Shared&) {
  a.details = false;
  return true;
}

bool workDetails(App& a, Shared&) {
  a.details = true;
  return true;
}

bool doneTwo(App& a, Shared&) {
  a.launchers = {joinPath(a.repoDir(), "Lantern Keep (vesk).cmd"),
                 joinPath(a.repoDir(), "Lantern Keep Demo (vesk).cmd")};
  return true;
}

bool failTools(App& a, Shared& s) {
  a.logPath = "x";
  s.reason = sampleReason;
  for (const char* l : {"", "[1/11] Checking the tools the build needs", "  Found: git", "  Missing: a C compiler",
                        "  Install it now? yes", ""})
    s.prog.lines.emplace_back(l);
  s.prog.lines.push_back(std::string("Setup stopped: ") + sampleReason);
  return true;
}

bool chooseSome(App& a, Shared&) {
  if (a.m.Choices.empty()) return false;
  a.st.Picked.clear();
  for (size_t i = 0; i < a.m.Choices.size(); i += 4) a.st.Picked.push_back(a.m.Choices[i].ID);
  return true;
}

bool folderSteam(App& a, Shared&) {
  const std::string lib = joinPath(tempDir(), "SteamLibrary");
  const std::string common = joinPath(lib, "steamapps", "common");
  ChooserState& ch = a.chooser;
  ch = ChooserState{};
  ch.title = "The folder " + a.m.Game.Name + " is installed in";
  ch.names = {a.m.Game.Steam.empty() ? std::string("Lantern Keep") : a.m.Game.Steam, "Proton 9.0", "Steamworks Shared",
              "Tidewater Tactics"};
  for (const auto& n : ch.names) (void)mkdirAll(joinPath(common, n), 0755);
  ch.dir = ch.within = common;
  ch.places = {{"Home", home()}, {"Steam: SteamLibrary", lib}, {"Whole computer", "/"}};
  ch.from = scStart;
  return true;
}

}  // namespace shots

void App::shotScene() {
  if (frame % 8 != 1) return;
  const ScreenRow* here = row();
  if (here && here->scenes.empty()) {
    if (shotMode.shotN > 0) quitting = true;
    return;
  }
  auto shared = lock();
  Shared& s = *shared;
  shots::samples(*this, s);
  // The rows' scenes in table order make the series; one with nothing to show is passed over.
  const screen was = scr;
  for (;; ++shotMode.sceneN) {
    const ScreenRow* on = nullptr;
    ShotScene scene = nullptr;
    int64_t n = shotMode.sceneN;
    for (const auto& r : screens) {
      if (n < int64_t(r.scenes.size())) {
        on = &r;
        scene = r.scenes[size_t(n)];
        break;
      }
      n -= int64_t(r.scenes.size());
    }
    if (!scene) {
      scr = was;
      quitting = true;
      return;
    }
    scr = on->id;
    if (scene(*this, s)) {
      ++shotMode.sceneN;
      return;
    }
  }
}

void App::saveShot() {
  const std::string name = fmt::format("screen-{}.png", shotMode.shotN++);
  // Each picture is written to a temporary file beside it and renamed into place: a link in the
  // folder is replaced, never written through, and a full disk leaves no half picture behind.
  Status st = mkdirAll(shotMode.shots, 0755);
  if (st) {
    auto png = kit.png();
    if (png) st = replaceFile(joinPath(shotMode.shots, name), *png, 0644);
    else st = fail(png.error());
  }
  if (!st) shotMode.shotErrors.push_back(name + ": " + st.error().text());
}
