// The data compiled into the program: the shipped manifest and catalog.
#include <gtest/gtest.h>

#include <map>

#include "app/embedded.h"
#include "draw/draw.h"
#include "locate/manifest.h"

TEST(CompiledIn, ManifestAndCatalogAreTheShippedProductData) {
  auto m = loadManifest(embedded::manifestJSON());
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_FALSE(m->Title.empty());
  EXPECT_EQ(m->Repo.rfind("quorvale/", 0), 0u);
  EXPECT_EQ(readAccent(m->Accent), (rgba{240, 122, 18, 255}));
  EXPECT_TRUE(m->Note.count("windows") && m->Note.count("default"));
  EXPECT_EQ(perOS(m->Setup), (std::vector<std::string>{"sh", "setup.sh"}));
  ASSERT_EQ(m->Game.Files.size(), 1u);
  EXPECT_NE(m->Game.Files[0].find('|'), std::string::npos);

  auto games = loadCatalog(embedded::catalogJSON());
  ASSERT_TRUE(games) << games.error().text();
  ASSERT_EQ(games->size(), 66u);
  std::map<std::string, int> count;
  for (auto& e : *games) {
    EXPECT_EQ(e.Repo.rfind("quorvale/", 0), 0u) << e.Repo;
    EXPECT_FALSE(e.Title.empty());
    ++count[e.Platform];
  }
  const char* order[] = {"PC", "OS", "N64", "Xbox 360", "Game Boy Color", "Neo Geo", "Xbox", "Arcade", "SNES"};
  EXPECT_EQ(count.size(), 9u);
  for (size_t i = 1; i < 9; ++i) EXPECT_GT(count[order[i - 1]], count[order[i]]) << order[i];
}
