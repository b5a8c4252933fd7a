// Creating the App record and applying a manifest to it; the hand-over queue's entry point.
#include "app/app.h"

#include <algorithm>
#include <cstdlib>

#include "app/embedded.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "build_config.h"
#include "locate/locate.h"

void App::ui(std::function<void()> fn) {
  std::lock_guard lock(mu);
  later.push_back(std::move(fn));
}

std::string App::repoDir() const { return joinPath(st.Root, m.name()); }

void App::save() const {
  (void)mkdirAll(dirName(stPath), 0755);
  (void)writeFile(stPath, encodeState(st), 0644);
}

void App::load(const manifest& mf) {
  m = mf;
  scr = scStart;
  st = state{};
  if (auto a = readAccent(m.Accent)) accent = *a;
  stPath = joinPath(stateDir(), m.name() + ".json");
  st.Root = joinPath(home(), "vesk");
  if (auto text = readFile(stPath)) (void)decodeState(*text, st, /*skipBad=*/true);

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

// The launch-script extensions, lower case; each system knows only its own.
#ifdef _WIN32
static const std::string_view launchExtensions[] = {".cmd", ".lnk", ".bat"};
#else
static const std::string_view launchExtensions[] = {".sh", ".command"};
#endif

void App::findLaunchers() {
  launchers.clear();
  const auto& exts = launchExtensions;
  for (auto& path : glob(repoDir(), m.Play)) {
    std::string_view last = path;
    if (auto s = last.rfind('/'); s != std::string_view::npos) last.remove_prefix(s + 1);
    auto dot = last.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : toLower(last.substr(dot));
    if (std::find(std::begin(exts), std::end(exts), ext) != std::end(exts)) launchers.push_back(path);
  }
  std::sort(launchers.begin(), launchers.end());
}

bool built(const std::string& repo) {
  manifest byRepo;
  byRepo.Repo = repo;
  std::string path = joinPath(configDir(), "vesk-launcher", byRepo.name() + ".json");
  auto text = readFile(path);
  if (!text) return false;
  state s;
  return decodeState(*text, s, /*skipBad=*/false) && !s.Built.empty();
}

void App::toPicker() {
  m = manifest{};
  scr = scPick;
  msg.clear();
  accent = defaultAccent;
  title = std::string("Vesk launcher ") + version;
  if (games) {
    isBuilt.assign(games->size(), false);
    for (size_t i = 0; i < games->size(); ++i) isBuilt[i] = built((*games)[i].Repo);
  }
}

Result<std::unique_ptr<App>> newApp(bool allGames) {
  auto a = std::make_unique<App>();
  a->commit = buildCommit;
  const std::string_view fonts[] = {embedded::fontRegular(), embedded::fontBold(), embedded::fontMono()};
  for (size_t i = 0; i < 3; ++i) {
    auto src = faceSource::parse(fonts[i]);
    if (!src) return fail(src.error());
    a->srcs[i] = *src;
  }
  ::setenv("VESK_LAUNCHER", "1", 1);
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
