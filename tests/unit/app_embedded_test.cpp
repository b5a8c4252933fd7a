// The data compiled into the program: the configured manifest and catalog, and the product data
// shipped in data/.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/embedded.h"
#include "build_data.h"
#include "draw/draw.h"
#include "base/manifest.h"
#include "scratch.h"

namespace {
// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives empty text
// and no error here.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// The program carries the manifest and catalog it was configured with (-DVESK_MANIFEST,
// -DVESK_CATALOG), whatever game they are for.
TEST(CompiledIn, ManifestAndCatalogAreTheConfiguredFiles) {
  // The same file read as plain JSON, to hold against what the loader made of it. Each key has an
  // empty default, so a manifest that leaves one out expects an empty field.
  const nlohmann::json want = configuredJSON("VESK_BUILD_MANIFEST");
  auto m = loadManifest(embedded::manifestJSON());
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Title, want.value("title", ""));
  EXPECT_EQ(m->Repo, want.value("repo", ""));
  EXPECT_EQ(m->Accent, want.value("accent", ""));
  // Without "game" the inner lookup still needs an object to search, since value() throws on any
  // other type.
  EXPECT_EQ(m->Game.Files, want.value("game", nlohmann::json::object()).value("files", std::vector<std::string>{}));
  EXPECT_EQ(m->Sources.size(), want.value("sources", nlohmann::json::array()).size());

  const nlohmann::json wantGames = configuredJSON("VESK_BUILD_CATALOG");
  auto games = loadCatalog(embedded::catalogJSON());
  ASSERT_TRUE(games) << games.error().text();
  ASSERT_TRUE(wantGames.is_array());
  // The sizes must match before the loop, as indexing a const JSON array past its end is
  // undefined.
  ASSERT_EQ(games->size(), wantGames.size());
  for (size_t i = 0; i < games->size(); ++i) {
    EXPECT_EQ((*games)[i].Repo, wantGames[i].value("repo", "")) << i;
    EXPECT_EQ((*games)[i].Title, wantGames[i].value("title", "")) << i;
    EXPECT_EQ((*games)[i].Platform, wantGames[i].value("platform", "")) << i;
  }
}

// The data shipped in data/, which a default build compiles in.
TEST(ShippedData, ManifestAndCatalogAreTheProductData) {
  auto m = loadManifest(readText(sourceDir() + "/data/game/launcher.json"));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_FALSE(m->Title.empty());
  // Searching back from position 0 can only match there, so 0 means the text starts with the
  // prefix.
  EXPECT_EQ(m->Repo.rfind("quorvale/", 0), 0u);
  EXPECT_EQ(readAccent(m->Accent), (Rgba{240, 122, 18, 255}));
  EXPECT_TRUE(m->Note.count("windows") && m->Note.count("default"));
#ifdef _WIN32
  ASSERT_TRUE(m->Setup.count("windows"));
  EXPECT_EQ(perOS(m->Setup), m->Setup.at("windows"));
#else
  EXPECT_EQ(perOS(m->Setup), (std::vector<std::string>{"sh", "setup.sh"}));
#endif
  // PowerShell hands everything after -File's script to the script, so its own options go first.
  ASSERT_TRUE(m->Setup.count("windows"));
  const std::vector<std::string>& win = m->Setup.at("windows");
  const auto file = std::find(win.begin(), win.end(), "-File");
  // Proves that -File is there with a script after it, which keeps file + 2 within the list. If
  // -File is missing, the distance is the whole size and this fails; if it is last of four, 3 + 1
  // < 4 fails too.
  ASSERT_LT(std::distance(win.begin(), file) + 1, std::ssize(win));
  EXPECT_EQ(std::vector<std::string>(file + 2, win.end()), (std::vector<std::string>{"-Game", "{game}"}));
  // The search stops at -File, so an option placed after the script does not count.
  EXPECT_NE(std::find(win.begin(), file, "-NonInteractive"), file);
  ASSERT_EQ(m->Game.Files.size(), 1u);
  EXPECT_NE(m->Game.Files[0].find('|'), std::string::npos);

  auto games = loadCatalog(readText(sourceDir() + "/data/catalog.json"));
  ASSERT_TRUE(games) << games.error().text();
  // An exact count: adding or removing a game in the catalog means changing it here.
  ASSERT_EQ(games->size(), 66u);
  std::map<std::string, int> count;
  for (auto& e : *games) {
    EXPECT_EQ(e.Repo.rfind("quorvale/", 0), 0u) << e.Repo;
    EXPECT_FALSE(e.Title.empty());
    ++count[e.Platform];
  }
  // Platforms from most games to fewest. The comparison is strict, so a tie between neighbours
  // fails as well. The number of platforms is checked before the loop because indexing the map
  // adds an entry for a name it lacks.
  const char* order[] = {"PC", "OS", "N64", "Xbox 360", "Game Boy Color", "Neo Geo", "Xbox", "Arcade", "SNES"};
  EXPECT_EQ(count.size(), 9u);
  for (size_t i = 1; i < 9; ++i) EXPECT_GT(count[order[i - 1]], count[order[i]]) << order[i];
}
