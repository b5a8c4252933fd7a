// The all-games launcher's actions: entering the picker, picking a game (its manifest fetched
// from the newest release on a background task), and the single-game program's update check.
#include "app/app.h"
#include "base/log.h"
#include "build_config.h"
#include "catalog/catalog.h"
#include "catalog/picker.h"
#include "catalog/release.h"

void App::toPicker() {
  m = manifest{};
  scr = scPick;
  msg.clear();
  accent = defaultAccent;
  title = std::string("Vesk launcher ") + version;
  if (games) {
    picker.isBuilt.assign(games->size(), false);
    for (size_t i = 0; i < games->size(); ++i) picker.isBuilt[i] = built((*games)[i].Repo);
  }
}

const std::vector<size_t>& PickerState::refresh(const std::vector<entry>& games) {
  if (tabs.empty()) {
    tabs = platforms(games);
    tabs.insert(tabs.begin(), std::string());
  }
  return shown.get([&games](const std::string& p, const std::string& f) { return shownGames(games, p, f); }, plat,
                   filter);
}

void App::pick(const entry& e) {
  const int64_t n = ++picker.picking;
  msg = "Getting " + e.Title + "…";
  startTask([this, e, n] {
    auto got = release(e.Repo);
    ui([this, e, n, got = std::move(got)] {
      if (picker.picking != n) return;  // a later pick supersedes this one, its errors included
      if (!got) {
        msg = "Couldn't get " + e.Title + ": " + got.error().text();
        return;
      }
      commit = got->tag;
      msg.clear();
      load(got->m);
      title = m.Title + " — vesk launcher " + version;
    });
  });
}

void App::checkForUpdate() {
  if (!std::string_view(version).starts_with('v') || !shotMode.shots.empty() || games) return;
  startTask([this, repo = m.Repo] {
    auto [tag, url] = latest(repo, version);
    {
      auto shared = lock();
      shared->newTag = std::move(tag);
      shared->newURL = std::move(url);
    }
    shell::wake();  // the header shows it
  });
}
