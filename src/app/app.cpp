// Creating the App record and applying a manifest to it; the hand-over queue's entry point.
#include "app/app.h"

#include <cstdlib>

#include "app/embedded.h"
#include "base/fs.h"
#include "base/path.h"
#include "build_config.h"
#include "locate/locate.h"

void App::ui(std::function<void()> fn) {
  std::lock_guard lock(mu);
  later.push_back(std::move(fn));
}

bool App::runLater() {
  std::vector<std::function<void()>> todo;
  {
    std::lock_guard lock(mu);
    todo.swap(later);
  }
  for (auto& fn : todo) fn();
  return !todo.empty();
}

std::string App::repoDir() const { return joinPath(st.Root, m.name()); }

void App::save() const {
  (void)mkdirAll(dirName(stPath), 0755);
  (void)replaceFile(stPath, encodeState(st), 0644);
}

void App::load(const manifest& mf) {
  m = mf;
  scr = scStart;
  st = state{};
  if (auto a = readAccent(m.Accent)) accent = *a;
  stPath = statePath(m.name());
  st.Root = joinPath(home(), "vesk");
  if (auto text = readFile(stPath)) (void)decodeState(*text, st, /*skipBad=*/true);
  // An empty or relative root (no home folder, or "root": "" in the file) is taken from the
  // current folder once, here: play, shortcuts and the setup then all see one absolute path.
  st.Root = absPath(st.Root);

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

Result<std::unique_ptr<App>> newApp(bool allGames) {
  auto a = std::make_unique<App>();
  a->commit = buildCommit;
  const std::string_view fonts[] = {embedded::fontRegular(), embedded::fontBold(), embedded::fontMono()};
  for (size_t i = 0; i < 3; ++i) {
    auto src = faceSource::parse(fonts[i]);
    if (!src) return fail(src.error());
    a->kit.srcs[i] = *src;
  }
  (void)setEnv("VESK_LAUNCHER", "1");
  if (allGames) {
    auto games = loadCatalog(embedded::catalogJSON());
    if (!games) return fail(wrap("catalog.json", games.error()));
    a->games = std::move(*games);
    a->isBuilt.assign(a->games->size(), false);
    a->toPicker();
    return a;
  }
  auto mf = loadManifest(embedded::manifestJSON());
  if (!mf) return fail(wrap("launcher.json", mf.error()));
  a->load(*mf);
  return a;
}
