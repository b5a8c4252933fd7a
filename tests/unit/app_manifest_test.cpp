// Reading manifests and the catalog, and the operations on a manifest.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/embedded.h"
#include "app/manifest.h"
#include "build_data.h"

namespace {
// Binary mode keeps the bytes as they are on disk, without line-end conversion on Windows. An
// unreadable file comes back as an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// Absent keys are no error: each optional text, list and map is simply left empty, so users of a
// manifest test for emptiness.
TEST(LoadManifest, OnlyTitleAndRepoLeavesTheRestEmpty) {
  auto m = loadManifest(R"({"title": "T", "repo": "o/p"})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Title, "T");
  EXPECT_EQ(m->Repo, "o/p");
  EXPECT_TRUE(m->Accent.empty() && m->Note.empty() && m->Sources.empty() && m->Setup.empty());
  EXPECT_TRUE(m->Game.Files.empty() && m->Game.Name.empty() && m->Play.empty() && m->Choices.empty());
}

// A null counts differently by place. As the value of a field it leaves the field empty, but
// inside a list or a map it still takes up an entry, as the checks on Sources and Setup show.
TEST(LoadManifest, KeysIgnoreCaseUnknownKeysAndNullsAreSkipped) {
  auto m = loadManifest(R"({"TITLE": "A", "tItLe": "B", "extra": {"x": [1]}, "play": null,
      "Game": {"FILES": ["a.exe|b.pak"], "steam": "S", "registry": null},
      "SOURCES": [{"Repo": "o/t", "REF": "main", "dir": "t"}, null],
      "setup": {"linux": ["sh", "x"], "default": null},
      "choices": [{"id": "hd", "label": "HD", "note": null}],
      "note": {"default": "n"}})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Title, "B");  // the later key wins
  EXPECT_EQ(m->Game.Files, std::vector<std::string>{"a.exe|b.pak"});
  EXPECT_EQ(m->Game.Steam, "S");
  // The null after the first source becomes a second, blank one. Code that walks Sources can
  // therefore meet an empty Repo.
  ASSERT_EQ(m->Sources.size(), 2u);
  EXPECT_EQ(m->Sources[0].Ref, "main");
  EXPECT_EQ(m->Sources[1].Repo, "");
  EXPECT_EQ(m->Setup.at("linux"), (std::vector<std::string>{"sh", "x"}));
  // Keeping the key matters because perOS decides by presence, not by content.
  EXPECT_TRUE(m->Setup.count("default"));  // present, though empty
  EXPECT_EQ(m->Choices.at(0).ID, "hd");
}

// The message leads from the outer key to the inner one and ends with the wanted and the found
// type. A list adds no index ("sources: repo: ..."), while a key of a map such as setup is quoted.
TEST(LoadManifest, FailuresNameTheFieldOrTheSyntax) {
  struct Case { const char* json; const char* want; } cases[] = {
      {R"({"game": {"files": "a.exe"}})", "game: files: want a list, have a text"},
      {R"({"title": 3})", "title: want a text, have a number"},
      {R"({"sources": [{"repo": true}]})", "sources: repo: want a text, have a boolean"},
      {R"({"setup": {"linux": "sh"}})", "setup: \"linux\": want a list, have a text"},
      {R"(["x"])", "want an object, have a list"},
      {R"({"title": "x",})", "parse error"},
      {"", "parse error"},
  };
  for (auto& c : cases) {
    auto m = loadManifest(c.json);
    // Has to stop the test on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(m) << c.json;
    // A substring match, so the message may carry more around the wanted part, such as the details
    // of a parse error.
    EXPECT_NE(m.error().text().find(c.want), std::string::npos) << c.json << " -> " << m.error().text();
  }
}

TEST(Manifest, NamePickedPerOS) {
  // The name is the last part of the repo once trailing slashes are gone: "a/b//" gives "b", and a
  // repo without a slash is its own name. An empty repo gives ".", not an empty name.
  struct { const char* repo; const char* name; } names[] = {
      {"owner/port", "port"}, {"port", "port"}, {"owner/port/", "port"}, {"", "."}, {"a/b//", "b"}};
  for (auto& n : names) {
    manifest m;
    m.Repo = n.repo;
    EXPECT_EQ(m.name(), n.name) << n.repo;
  }

  manifest m;
  m.Choices = {{"a", "", ""}, {"b", "", ""}, {"c", "", ""}};
  // The result follows the order of Choices, not of the request: "c" was asked for first but comes
  // out last. The unknown "x" is dropped and the doubled "a" appears once.
  EXPECT_EQ(m.picked({"c", "x", "a", "a"}), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(m.picked({}).empty());

  using M = std::map<std::string, std::string>;
  // The system's own entry goes before "default", and with neither present the result is an empty
  // value. The expected values are those of a Linux build.
  EXPECT_EQ(perOS(M{{"linux", "L"}, {"default", "D"}}), "L");
  EXPECT_EQ(perOS(M{{"default", "D"}}), "D");
  EXPECT_EQ(perOS(M{{"windows", "W"}}), "");
  // An empty "linux" entry still hides "default", so a manifest can switch a default off for one
  // system.
  EXPECT_EQ(perOS(M{{"linux", ""}, {"default", "D"}}), "");  // presence decides
}

// The text is read as one hexadecimal number after at most one "#", and its low three bytes are
// the colour. "f80" is therefore 0x000f80, giving 0, 15, 128, and not a three-digit shorthand. In
// "80ff0000" the top byte 80 is ignored and alpha stays 255. Nine digits such as "1ffffffff" no
// longer fit 32 bits and are refused, as are signs and "0x".
TEST(ReadAccent, Table) {
  struct Case { const char* in; std::optional<rgba> want; } cases[] = {
      {"#f07a12", rgba{240, 122, 18, 255}}, {"F07A12", rgba{240, 122, 18, 255}},
      {"80ff0000", rgba{255, 0, 0, 255}},   {"f80", rgba{0, 15, 128, 255}},
      {"", std::nullopt},                   {"#", std::nullopt},
      {"#12345g", std::nullopt},            {"1ffffffff", std::nullopt},
      {"-1", std::nullopt},                 {"+1", std::nullopt},
      {"0x12", std::nullopt},               {"##123456", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(readAccent(c.in), c.want) << c.in;
}

// The program carries the manifest and catalog it was configured with (-DVESK_MANIFEST,
// -DVESK_CATALOG), whatever game they are for.
TEST(CompiledIn, ManifestAndCatalogAreTheConfiguredFiles) {
  const nlohmann::json want = configuredJSON("VESK_BUILD_MANIFEST");
  auto m = loadManifest(embedded::manifestJSON());
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Title, want.value("title", ""));
  EXPECT_EQ(m->Repo, want.value("repo", ""));
  EXPECT_EQ(m->Accent, want.value("accent", ""));
  // A missing "game" is replaced by an empty object, so the inner lookup still has an object to
  // search and falls back to an empty list.
  EXPECT_EQ(m->Game.Files, want.value("game", nlohmann::json::object()).value("files", std::vector<std::string>{}));
  // Only the number of sources is compared, not what they contain.
  EXPECT_EQ(m->Sources.size(), want.value("sources", nlohmann::json::array()).size());

  const nlohmann::json wantGames = configuredJSON("VESK_BUILD_CATALOG");
  auto games = loadCatalog(embedded::catalogJSON());
  ASSERT_TRUE(games) << games.error().text();
  ASSERT_TRUE(wantGames.is_array());
  ASSERT_EQ(games->size(), wantGames.size());
  for (size_t i = 0; i < games->size(); ++i) {
    EXPECT_EQ((*games)[i].Repo, wantGames[i].value("repo", "")) << i;
    EXPECT_EQ((*games)[i].Title, wantGames[i].value("title", "")) << i;
    EXPECT_EQ((*games)[i].Platform, wantGames[i].value("platform", "")) << i;
  }
}

// The data shipped in data/, which a default build compiles in.
TEST(ShippedData, ManifestAndCatalogAreTheProductData) {
  // sourceDir throws when VESK_SOURCE is not set, which ends the test with that message before a
  // file is read.
  auto m = loadManifest(readText(sourceDir() + "/data/game/launcher.json"));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_FALSE(m->Title.empty());
  EXPECT_EQ(m->Repo.rfind("quorvale/", 0), 0u);
  EXPECT_EQ(readAccent(m->Accent), (rgba{240, 122, 18, 255}));
  EXPECT_TRUE(m->Note.count("windows") && m->Note.count("default"));
  EXPECT_EQ(perOS(m->Setup), (std::vector<std::string>{"sh", "setup.sh"}));
  // Stops the test unless there is exactly one entry, because the next line indexes it.
  ASSERT_EQ(m->Game.Files.size(), 1u);
  EXPECT_NE(m->Game.Files[0].find('|'), std::string::npos);

  auto games = loadCatalog(readText(sourceDir() + "/data/catalog.json"));
  ASSERT_TRUE(games) << games.error().text();
  ASSERT_EQ(games->size(), 66u);
  std::map<std::string, int> count;
  for (auto& e : *games) {
    EXPECT_EQ(e.Repo.rfind("quorvale/", 0), 0u) << e.Repo;
    EXPECT_FALSE(e.Title.empty());
    // A platform seen for the first time starts at zero, so the map ends up with one key for each
    // distinct spelling.
    ++count[e.Platform];
  }
  const char* order[] = {"PC", "OS", "N64", "Xbox 360", "Game Boy Color", "Neo Geo", "Xbox", "Arcade", "SNES"};
  // Checked before the loop below, whose lookups would add a missing platform to the map and
  // change its size.
  EXPECT_EQ(count.size(), 9u);
  for (size_t i = 1; i < 9; ++i) EXPECT_GT(count[order[i - 1]], count[order[i]]) << order[i];
}
