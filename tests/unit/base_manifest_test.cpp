// Reading manifests and the catalog, and the operations on a manifest.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/manifest.h"

TEST(LoadManifest, OnlyTitleAndRepoLeavesTheRestEmpty) {
  auto m = loadManifest(R"({"title": "T", "repo": "o/p"})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Title, "T");
  EXPECT_EQ(m->Repo, "o/p");
  EXPECT_TRUE(m->Accent.empty() && m->Note.empty() && m->Sources.empty() && m->Setup.empty());
  EXPECT_TRUE(m->Game.Files.empty() && m->Game.Name.empty() && m->Play.empty() && m->Choices.empty());
}

TEST(LoadManifest, KeysIgnoreCaseUnknownKeysAndNullsAreSkipped) {
  auto m = loadManifest(R"({"TITLE": "A", "tItLe": "B", "extra": {"x": [1]}, "play": null,
      "Game": {"FILES": ["a.exe|b.pak"], "steam": "S", "registry": null},
      "SOURCES": [{"Repo": "o/t", "REF": "main", "dir": "t"}, null],
      "setup": {"linux": ["sh", "x"], "default": null},
      "choices": [{"id": "hd", "label": "HD", "note": null}],
      "note": {"default": "n"}})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Title, "B");  // the later key wins
  // The bar is not split on loading: the whole text stays one entry of Files.
  EXPECT_EQ(m->Game.Files, std::vector<std::string>{"a.exe|b.pak"});
  EXPECT_EQ(m->Game.Steam, "S");
  // The null in the list still takes its place, as a source with an empty Repo, so the two entries
  // give size 2 and keep their positions.
  ASSERT_EQ(m->Sources.size(), 2u);
  EXPECT_EQ(m->Sources[0].Ref, "main");
  EXPECT_EQ(m->Sources[1].Repo, "");
  EXPECT_EQ(m->Setup.at("linux"), (std::vector<std::string>{"sh", "x"}));
  EXPECT_TRUE(m->Setup.count("default"));  // present, though empty
  EXPECT_EQ(m->Choices.at(0).ID, "hd");
}

TEST(LoadManifest, FailuresNameTheFieldOrTheSyntax) {
  // Each level puts its key in front of the message, so a bad repo inside a source reads "sources:
  // repo: ...", without its index in the list. The keys of a map, such as "linux", stand in
  // quotes.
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
    ASSERT_FALSE(m) << c.json;
    EXPECT_NE(m.error().text().find(c.want), std::string::npos) << c.json << " -> " << m.error().text();
  }
}

TEST(Manifest, NamePickedPerOS) {
  // The name is the last part of Repo once trailing slashes are dropped: "a/b//" gives "b". An
  // empty Repo gives ".", not an empty name.
  struct { const char* repo; const char* name; } names[] = {
      {"owner/port", "port"}, {"port", "port"}, {"owner/port/", "port"}, {"", "."}, {"a/b//", "b"}};
  for (auto& n : names) {
    manifest m;
    m.Repo = n.repo;
    EXPECT_EQ(m.name(), n.name) << n.repo;
  }

  manifest m;
  m.Choices = {{"a", "", ""}, {"b", "", ""}, {"c", "", ""}};
  // The result follows the order of Choices, not of the argument: from c, x, a, a it takes a once,
  // then c, and drops x, which no choice has.
  EXPECT_EQ(m.picked({"c", "x", "a", "a"}), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(m.picked({}).empty());

  // This system's own key, and another system's, which is never taken.
#ifdef _WIN32
  EXPECT_EQ(osName, "windows");
#else
  EXPECT_EQ(osName, "linux");
#endif
  const std::string own(osName), other = osName == "windows" ? "linux" : "windows";
  using M = std::map<std::string, std::string>;
  EXPECT_EQ(perOS(M{{own, "L"}, {"default", "D"}}), "L");
  EXPECT_EQ(perOS(M{{"default", "D"}}), "D");
  EXPECT_EQ(perOS(M{{other, "W"}}), "");
  // "default" counts only when the system's own key is absent, so an empty value under that key
  // lets a manifest switch the default off for one system.
  EXPECT_EQ(perOS(M{{own, ""}, {"default", "D"}}), "");  // presence decides
}
