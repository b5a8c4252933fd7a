// readTail: the end of a file of any length, and the same errors as readFile for what is no file.
#include <gtest/gtest.h>

#include <string>

#include "base/fs.h"
#include "scratch.h"

TEST(ReadTail, TheLastBytesOfAnyFile) {
  scratchDir d;
  // Three megabytes whose every stretch differs, so a wrong offset shows.
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += std::to_string(i) + "\n";
  const std::string bigPath = d.write("big.log", big);
  const std::string smallPath = d.write("small.log", "0123456789");
  const std::string emptyPath = d.write("empty.log", "");

  struct Case {
    std::string path;
    size_t most;
    std::string want;
  } cases[] = {
      {smallPath, 4, "6789"},
      {smallPath, 10, "0123456789"},
      {smallPath, 11, "0123456789"},
      {smallPath, 0, ""},
      {emptyPath, 5, ""},
      {bigPath, (1u << 20) + 1, big.substr(big.size() - (1u << 20) - 1)},
      {bigPath, 8u << 20, big},  // past readFile's cap is no error here
  };
  for (const auto& c : cases) {
    auto got = readTail(c.path, c.most);
    ASSERT_TRUE(got) << c.path << ": " << got.error().text();
    EXPECT_EQ(got->size(), c.want.size()) << c.path << " " << c.most;
    EXPECT_TRUE(*got == c.want) << c.path << " " << c.most;
  }
  EXPECT_FALSE(readTail(d.path(), 10));  // a folder
  EXPECT_FALSE(readTail(d / "missing.log", 10));
}
