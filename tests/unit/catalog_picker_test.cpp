// The picker's data: tab order, the games a tab and a filter show, and the scroll arithmetic.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalog/picker.h"
#include "scratch.h"

namespace {

std::vector<entry> catalogOf(std::initializer_list<std::pair<const char*, const char*>> titlePlatform) {
  std::vector<entry> out;
  int n = 0;
  for (auto& [title, platform] : titlePlatform) out.push_back({"o/r" + std::to_string(n++), title, platform});
  return out;
}

}  // namespace

TEST(Platforms, MostGamesFirstTiesInCatalogOrder) {
  // N64 and SNES tie at two and keep their first-occurrence order although SNES sorts first by
  // name; the empty platform is a tab of its own.
  auto games = catalogOf({{"a", "N64"}, {"b", "PC"}, {"c", "SNES"}, {"d", ""}, {"e", "PC"}, {"f", "SNES"},
                          {"g", "N64"}, {"h", "PC"}});
  EXPECT_EQ(platforms(games), (std::vector<std::string>{"PC", "N64", "SNES", ""}));
  EXPECT_TRUE(platforms({}).empty());
}

TEST(Platforms, TheShippedCatalog) {
  std::ifstream f(sourceDir() + "/data/catalog.json");
  std::stringstream text;
  text << f.rdbuf();
  auto games = loadCatalog(text.str());
  ASSERT_TRUE(games) << games.error().text();
  EXPECT_EQ(platforms(*games), (std::vector<std::string>{"PC", "OS", "N64", "Xbox 360", "Game Boy Color",
                                                          "Neo Geo", "Xbox", "Arcade", "SNES"}));
  GameList all(shownGames(*games, "", "").size());
  EXPECT_EQ(all.rows, 22);
  EXPECT_EQ(all.content, 830);
  EXPECT_EQ(all.clamp(1e9), 448);
  EXPECT_NEAR(all.thumbHeight(), 175.8, 0.05);
}

TEST(ShownGames, TabAndFilter) {
  auto games = catalogOf({{"Pokémon Gold", "Game Boy Color"}, {"POKEMON Snap", "N64"}, {"Mario 64", "N64"},
                          {"Straße", "PC"}, {"Cafe\u0301 Racer", "PC"}, {"Œuvre", "PC"}, {"ZÜRICH", "PC"}});
  struct {
    const char* plat;
    const char* filter;
    std::vector<size_t> want;
  } cases[] = {
      {"", "", {0, 1, 2, 3, 4, 5, 6}},
      {"N64", "", {1, 2}},
      {"", "pokemon", {0, 1}},
      {"", "POKÉ", {0, 1}},
      {"N64", "poke", {1}},
      {"", "strasse", {3}},
      {"", "café", {4}},     // a decomposed accent in the title
      {"", "oeu", {5}},
      {"", "zur", {6}},
      {"", "64 ", {}},       // the trailing blank counts
      {"SNES", "", {}},
      {"", "nothing like it", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shownGames(games, c.plat, c.filter), c.want) << c.plat << " / " << c.filter;
}

TEST(GameList, ScrollRangeAndThumb) {
  struct {
    size_t games;
    int64_t rows;
    double content, over;
  } cases[] = {
      {0, 0, -6, -388}, {3, 1, 32, -350}, {30, 10, 374, -8}, {31, 11, 412, 30}, {33, 11, 412, 30}, {66, 22, 830, 448},
  };
  for (const auto& c : cases) {
    GameList l(c.games);
    EXPECT_EQ(l.rows, c.rows) << c.games;
    EXPECT_EQ(l.content, c.content) << c.games;
    EXPECT_EQ(l.over, c.over) << c.games;
    // A list that fits is always at its top; one that does not stops at its end.
    EXPECT_EQ(l.clamp(-50), 0) << c.games;
    EXPECT_EQ(l.clamp(20), c.over > 0 ? std::min(20.0, c.over) : 0) << c.games;
    EXPECT_EQ(l.clamp(5000), std::max(0.0, c.over)) << c.games;
  }
  GameList l(31);
  EXPECT_EQ(l.thumbTop(0), 158);
  EXPECT_DOUBLE_EQ(l.thumbTop(30) + l.thumbHeight(), 540);  // at the end the thumb meets the view's bottom
}
