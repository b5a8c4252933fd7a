// fetch against the real loopback code host (vesk-codehost): archives unpacked, refused and cut
// answers, redirects, cancelling, and the temporary archive gone on every way out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "pipeline/fetch.h"
#include "build_config.h"
#include "loopback_host.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// One code host for the whole suite, serving ROOT/own/repo/{v1,big}/ and logging each request.
class Fetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    httpInit();
    scratch = makeTempDir("vesk-fetch-test");
    const fs::path v1 = scratch / "root/own/repo/v1";
    fs::create_directories(v1 / "sub");
    ASSERT_TRUE(writeFile((v1 / "a.txt").string(), "hello\n").has_value());
    ASSERT_TRUE(writeFile((v1 / "run.sh").string(), "#!/bin/sh\necho hi\n", 0755).has_value());
    ASSERT_TRUE(writeFile((v1 / "sub/b").string(), "b\n").has_value());
    fs::create_symlink("../../../../outside", v1 / "link");
    // Incompressible, so the archive spans many of the slow host's 1 KiB pieces.
    const fs::path big = scratch / "root/own/repo/big";
    fs::create_directories(big);
    std::string noise(256 * 1024, '\0');
    std::mt19937 rng(7);
    for (char& c : noise) c = char(rng());
    ASSERT_TRUE(writeFile((big / "noise.bin").string(), noise).has_value());

    try {
      host.emplace((scratch / "root").string(), (scratch / "requests.log").string());
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    base = host->url();
  }

  static void TearDownTestSuite() {
    host.reset();
    fs::remove_all(scratch);
  }

  void SetUp() override {
    tmp = scratch / "tmp";
    dest = scratch / "dest";
    fs::remove_all(tmp);
    fs::remove_all(dest);
    fs::remove(scratch / "requests.log");
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    useHost("");
  }

  // Every request goes through the code host with these misbehaviour segments in front.
  static void useHost(const std::string& segments) { ::setenv("VESK_CODE_HOST", (base + segments).c_str(), 1); }

  static std::string requests() { return slurp(scratch / "requests.log"); }

  static inline fs::path scratch;
  static inline std::optional<loopbackHost> host;
  static inline std::string base;
  fs::path tmp, dest;
};

TEST_F(Fetch, ArchiveDownloadedAndUnpacked) {
  cancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", dest.string());
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(names(dest), (std::vector<std::string>{"a.txt", "run.sh", "sub"}));
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
  EXPECT_EQ(slurp(dest / "sub/b"), "b\n");
  EXPECT_EQ(fs::status(dest / "run.sh").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::status(dest / "a.txt").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_TRUE(names(tmp).empty());
  EXPECT_EQ(requests(), fmt::format("GET /own/repo/archive/v1.zip vesk-launcher/{}\n", version));
}

TEST_F(Fetch, RedirectChainFollowed) {
  useHost("/~redirect=10");
  cancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", dest.string());
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
  EXPECT_TRUE(names(tmp).empty());
}

TEST_F(Fetch, FailuresLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string segments, ref;
    std::string text;     // the whole error text, or its start when `wrapped`
    bool wrapped = false; // "downloading own/repo: " around the transfer's own error
  };
  const std::vector<Case> cases = {
      {"MissingRefIs404", "", "nope", "downloading own/repo: 404 Not Found"},
      {"ServerError", "/~status=503", "v1", "downloading own/repo: 503 Service Unavailable"},
      {"ConnectionCutMidBody", "/~cut=300", "v1", "downloading own/repo: GET ", true},
      {"TooManyRedirects", "/~redirect=11", "v1", "GET " + base + "/~redirect=11/own/repo/archive/v1.zip: Maximum (10) redirects followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useHost(c.segments);
    cancelToken ctx;
    Status st = fetch(ctx, "own/repo", c.ref, dest.string());
    ASSERT_FALSE(st.has_value());
    if (c.wrapped) {
      EXPECT_TRUE(st.error().text().starts_with(c.text)) << st.error().text();
      ASSERT_NE(st.error().cause, nullptr);
      EXPECT_EQ(st.error().text(), "downloading own/repo: " + st.error().cause->text());
      EXPECT_NE(st.error().cause->text().find("transfer closed with"), std::string::npos) << st.error().cause->text();
    } else {
      EXPECT_EQ(st.error().text(), c.text);
    }
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(names(tmp).empty());
  }
}

TEST_F(Fetch, NoServerIsTheClientsError) {
  // A port that was just free: nothing listens there.
  ::setenv("VESK_CODE_HOST", "http://127.0.0.1:9", 1);
  cancelToken ctx;
  Status st = fetch(ctx, "own/repo", "v1", dest.string());
  ASSERT_FALSE(st.has_value());
  EXPECT_FALSE(st.error().text().starts_with("downloading")) << st.error().text();
  EXPECT_TRUE(names(tmp).empty());
}

TEST_F(Fetch, WorkingCopyLeftAlone) {
  fs::create_directories(dest / ".git");
  ASSERT_TRUE(writeFile((dest / "a.txt").string(), "mine").has_value());
  cancelToken ctx;
  ASSERT_TRUE(fetch(ctx, "own/repo", "v1", dest.string()).has_value());
  EXPECT_EQ(slurp(dest / "a.txt"), "mine");
  EXPECT_EQ(requests(), "");

  // A file named .git is no working copy.
  fs::remove_all(dest / ".git");
  ASSERT_TRUE(writeFile((dest / ".git").string(), "gitdir: elsewhere").has_value());
  ASSERT_TRUE(fetch(ctx, "own/repo", "v1", dest.string()).has_value());
  EXPECT_EQ(slurp(dest / "a.txt"), "hello\n");
}

TEST_F(Fetch, CancelMidBodyEndsTheDownload) {
  // 256 KiB at one 1 KiB piece a minute: without a working cancel this would outlive the suite.
  useHost("/~slow=60000");
  cancelToken ctx;
  std::thread canceller([&] {
    // Cancel once the body has begun: the temporary archive exists.
    while (names(tmp).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.cancel();
  });
  Status st = fetch(ctx, "own/repo", "big", dest.string());
  canceller.join();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), std::string("downloading own/repo: ") + cancelledText);
  ASSERT_NE(st.error().cause, nullptr);
  EXPECT_EQ(st.error().cause->text(), cancelledText);
  EXPECT_TRUE(ctx.cancelled());
  EXPECT_TRUE(names(tmp).empty());
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Fetch, CancelledBeforeTheAnswerIsNotADownloadError) {
  cancelToken ctx;
  ctx.cancel();
  Status st = fetch(ctx, "own/repo", "v1", dest.string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), cancelledText);
  EXPECT_TRUE(names(tmp).empty());
}

}  // namespace
