// Creating the App record and applying a manifest to it; the hand-over queue's entry point.
#include "app/app.h"

#include <cstdlib>

#include "app/embedded.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "build_config.h"
#include "locate/locate.h"

void App::ui(std::function<void()> fn) {
  lock()->later.push_back(std::move(fn));
  shell::wake();
}

bool App::runLater() {
  std::vector<std::function<void()>> todo;
  todo.swap(lock()->later);
  for (auto& fn : todo) fn();
  return !todo.empty();
}

const ScreenRow* App::row() const {
  for (const auto& r : screens)
    if (r.id == scr) return &r;
  return nullptr;
}

std::chrono::milliseconds App::rest() const {
  const ScreenRow* r = row();
  if (!shotMode.shots.empty() || (r && r->moves)) return std::chrono::milliseconds(0);
  return lookAgain;
}

const std::string& App::repoDir() const {
  return repoDir_.get([this](const std::string& root, const std::string&) { return joinPath(root, m.name()); },
                      st.Root, m.Repo);
}

bool App::gameFound() {
  return game_.get([this](const std::string& folder, const std::vector<std::string>&) { return isGame(m, folder); },
                   st.Game, m.Game.Files);
}

const std::string& App::freeText() {
  return free_.get(
      [](const std::string& root, const std::optional<uint64_t>& sample) {
        if (sample) return sizeText(*sample) + " free";
        // The root may not be made yet: its disk is the one of the nearest folder that is.
        for (std::string dir = root; !dir.empty();) {
          if (auto n = freeSpace(dir)) return sizeText(*n) + " free";
          std::string up = dirName(dir);
          if (up == dir) break;
          dir = std::move(up);
        }
        return std::string();
      },
      st.Root, freeSample);
}

void App::save() const {
  std::string text;
  Status r = checkedState(st, text);
  if (r) {
    (void)mkdirAll(dirName(stPath), 0755);
    r = replaceFile(stPath, text, 0644);
  }
  // A file that could not be read back would lose every choice at the next start; the one
  // before it is kept instead, and the log says why.
  if (!r) note("saving {}: {}", stPath, r.error().text());
}

void App::load(const manifest& mf) {
  m = mf;
  scr = scStart;
  st = state{};
  if (auto a = readAccent(m.Accent)) accent = *a;
  stPath = statePath(m.name());
  st.Root = joinPath(home(), "vesk");
  if (auto text = readFile(stPath, stateCap)) (void)decodeState(*text, st, /*skipBad=*/true);
  // An empty or relative root (no home folder, or "root": "" in the file) is taken from the
  // current folder once, here: play, shortcuts and the setup then all see one absolute path.
  st.Root = absPath(st.Root);
  // A finished build whose folder is gone (removed, or on a drive not mounted now) is kept as the
  // place to build, but not without a word: a build there starts from nothing.
  if (!st.Built.empty() && !isDir(st.Root))
    msg = "The folder you built in before is missing: " + st.Root +
          ". Build to make it again, or pick another with Change…";

  if (isGame(m, st.Game)) {
    found = "The folder you chose before";
  } else if (std::string inBuild = joinPath(repoDir(), "game"); isGame(m, inBuild)) {
    st.Game = inBuild;
    found = "Already in the build folder";
  } else {
    std::tie(st.Game, found) = findGame(m);
  }
  findLaunchers();
  if (!launchers.empty()) scr = scDone;
}

void App::findLaunchers() { launchers = launchScripts(repoDir(), m.Play); }

Result<std::unique_ptr<App>> newApp(bool allGames, std::span<const ScreenRow> screens) {
  auto a = std::make_unique<App>();
  a->screens = screens;
  a->commit = buildCommit;
  const std::string_view fonts[] = {embedded::fontRegular(), embedded::fontBold(), embedded::fontMono()};
  for (size_t i = 0; i < 3; ++i) {
    auto src = FaceSource::parse(fonts[i]);
    if (!src) return fail(src.error());
    a->kit.srcs[i] = *src;
  }
  (void)setEnv("VESK_LAUNCHER", "1");
  if (allGames) {
    auto games = loadCatalog(embedded::catalogJSON());
    if (!games) return fail(wrap("catalog.json", games.error()));
    a->games = std::move(*games);
    a->picker.isBuilt.assign(a->games->size(), false);
    a->toPicker();
    return a;
  }
  auto mf = loadManifest(embedded::manifestJSON());
  if (!mf) return fail(wrap("launcher.json", mf.error()));
  a->load(*mf);
  return a;
}
