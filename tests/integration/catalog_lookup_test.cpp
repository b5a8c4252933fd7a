// Release lookups against the real loopback code host (vesk-codehost): the picker's lookup and
// its error texts, the update check that never fails aloud, the kept lists asked for with their
// ETags and the hourly update check, the rate limit, and the overall time limit of a GET.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/state.h"
#include "catalog/release.h"
#include "pipeline/fetch.h"
#include "build_config.h"
#include "closed_address.h"
#include "loopback_host.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::string rel(const std::string& tag, bool draft = false) {
  return fmt::format(R"({{"tag_name":"{}","html_url":"https://host/releases/{}","draft":{}}})", tag, tag, draft);
}


// One code host for the suite. Its repositories under o/: none (no release), gone (no list at
// all), nomanifest (a release without launcher.json), broken (a manifest that is no JSON),
// good (a draft before the published v2), paged (five drafts, then a published release).
class Release : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    httpInit();
    root = scratch.path() + "/root";
    scratch.write("root/o/none/releases.json", "[]");
    scratch.write("root/o/nomanifest/releases.json", "[" + rel("v1") + "]");
    scratch.write("root/o/broken/releases.json", "[" + rel("v1") + "]");
    scratch.write("root/o/broken/v1/launcher/launcher.json", R"({"title": "Broken",})");
    scratch.write("root/o/good/releases.json", "[" + rel("v3", true) + "," + rel("v2") + "," + rel("v1") + "]");
    scratch.write("root/o/good/v2/launcher/launcher.json", R"({"title": "Harbor Two", "repo": "o/good"})");
    // Tags as a hostile or careless code host may send them.
    scratch.write("root/o/spaced/releases.json", "[" + rel("v1 beta#1%") + "]");
    scratch.write("root/o/spaced/v1 beta#1%/launcher/launcher.json", R"({"title": "Spaced"})");
    scratch.write("root/o/climb/releases.json", "[" + rel("../../x") + "]");
    scratch.write("root/o/ctl/releases.json", R"([{"tag_name":"v1\u0007","html_url":"https://host/v1"}])");
    scratch.write("root/o/script/releases.json", R"x([{"tag_name":"v2","html_url":"javascript:alert(1)"}])x");
    scratch.write("root/o/paged/releases.json", "[" + rel("v9", true) + "," + rel("v8", true) + "," + rel("v7", true) +
                                                    "," + rel("v6", true) + "," + rel("v5", true) + "," + rel("v4") + "]");
    try {
      host.emplace(root, scratch / "requests.log");
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }
  static void TearDownTestSuite() { host.reset(); }

  void SetUp() override { fs::remove(utf8Path(scratch / "requests.log")); }

  scratchHome home;  // the kept release lists go to its state folder

  static std::string url() { return host->url(); }
  static std::string requests() { return slurp(scratch / "requests.log"); }

  static inline scratchDir scratch;
  static inline std::string root;
  static inline std::optional<loopbackHost> host;
};

TEST_F(Release, FoundWithItsManifest) {
  scopedEnv api("VESK_API_HOST", url());
  scopedEnv raw("VESK_RAW_HOST", url());
  auto r = release("o/good");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->tag, "v2");
  EXPECT_EQ(r->m.Title, "Harbor Two");
  EXPECT_EQ(r->m.Repo, "o/good");
  // The list, then the manifest at the published tag; never the draft's.
  const std::string ua = fmt::format("vesk-launcher/{}", version);
  EXPECT_EQ(requests(), "GET /repos/o/good/releases " + ua + "\nGET /o/good/v2/launcher/launcher.json " + ua + "\n");
}

TEST_F(Release, FailuresAreWorded) {
  const std::string api = url() + "/~status=403";
  struct Case {
    const char* name;
    std::string apiHost, repo, text;
  };
  const std::vector<Case> cases = {
      {"NoRelease", url(), "o/none", "o/none has no release yet"},
      {"OnlyDrafts", url(), "o/paged", "o/paged has no release yet"},
      {"NoList", url(), "o/gone", url() + "/repos/o/gone/releases?per_page=5: 404 Not Found"},
      {"Refused", api, "o/good", api + "/repos/o/good/releases?per_page=5: 403 Forbidden"},
      {"NoManifestAtTag", url(), "o/nomanifest", url() + "/o/nomanifest/v1/launcher/launcher.json: 404 Not Found"},
      {"ManifestNotJson", url(), "o/broken",
       "[json.exception.parse_error.101] parse error at line 1, column 20: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
  };
  scopedEnv raw("VESK_RAW_HOST", url());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scopedEnv apiEnv("VESK_API_HOST", c.apiHost);
    auto r = release(c.repo);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST_F(Release, NoServerIsTheClientsError) {
  const std::string there = closedAddress();
  scopedEnv api("VESK_API_HOST", there);
  auto r = release("o/good");
  ASSERT_FALSE(r.has_value());
  const std::string start = "GET " + there + "/repos/o/good/releases?per_page=5: ";
  EXPECT_TRUE(r.error().text().starts_with(start)) << r.error().text();
  EXPECT_GT(r.error().text().size(), start.size());
}

TEST_F(Release, LatestAnnouncesOnlyAnotherPublishedTag) {
  struct Case {
    const char* name;
    std::string apiHost, repo, version, tag, url;
  };
  const std::vector<Case> cases = {
      {"Newer", url(), "o/good", "v1", "v2", "https://host/releases/v2"},
      {"Running", url(), "o/good", "v2", "", ""},
      // Only five releases are asked for, so the published one behind five drafts is not seen.
      {"BehindFiveDrafts", url(), "o/paged", "v1", "", ""},
      {"NoRelease", url(), "o/none", "v1", "", ""},
      {"NoList", url(), "o/gone", "v1", "", ""},
      {"ServerError", url() + "/~status=500", "o/good", "v1", "", ""},
      {"CutShort", url() + "/~cut=20", "o/good", "v1", "", ""},
      {"NoServer", closedAddress(), "o/good", "v1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scopedEnv api("VESK_API_HOST", c.apiHost);
    NewRelease r = latest(c.repo, c.version);
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.url, c.url);
  }
}

TEST_F(Release, GetGivesTheWholeBody) {
  // Binary, with NUL bytes, and longer than one of the client's 256 KiB reads.
  std::string blob(600 * 1024, '\0');
  for (size_t i = 0; i < blob.size(); i += 7) blob[i] = char(i % 251);
  scratch.write("root/o/bin/r/blob", blob);
  auto body = get(url() + "/~slow=0/o/bin/r/blob");
  ASSERT_TRUE(body.has_value()) << body.error().text();
  EXPECT_TRUE(*body == blob) << body->size();

  // An answer that keeps the client waiting a while is still taken in full.
  body = get(url() + "/~delay=300/o/bin/r/blob");
  ASSERT_TRUE(body.has_value()) << body.error().text();
  EXPECT_TRUE(*body == blob) << body->size();
}

// A tag is one segment of the raw address, escaped; one that could lead out of the repository
// or holds a control character is refused before anything is asked for.
TEST_F(Release, TagsStayInTheirRepository) {
  scopedEnv api("VESK_API_HOST", url());
  scopedEnv raw("VESK_RAW_HOST", url());
  auto r = release("o/spaced");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->tag, "v1 beta#1%");
  EXPECT_EQ(r->m.Title, "Spaced");

  for (const char* repo : {"o/climb", "o/ctl"}) {
    SCOPED_TRACE(repo);
    fs::remove(utf8Path(scratch / "requests.log"));
    r = release(repo);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), std::string(repo) + ": the newest release's tag is not a name a file can be fetched at");
    EXPECT_EQ(requests().find("/launcher/launcher.json"), std::string::npos) << requests();
  }
}

// An endless answer is cut at the cap with a clear error: for the picker, whose error shows, and
// for the update check, which shows nothing.
TEST_F(Release, AnswersAreCapped) {
  const std::string endless = url() + "/~gen=100000000000";
  auto body = get(endless + "/x");
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().text(), "GET " + endless + "/x: the answer is larger than 4.1 MB");
  // Exactly the cap is still an answer.
  body = get(url() + "/~gen=" + std::to_string(answerCap) + "/x");
  ASSERT_TRUE(body.has_value()) << body.error().text();
  EXPECT_EQ(body->size(), answerCap);

  scopedEnv api("VESK_API_HOST", endless);
  auto r = release("o/good");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "GET " + endless + "/repos/o/good/releases?per_page=5: the answer is larger than 4.1 MB");
  scopedEnv raw("VESK_RAW_HOST", endless);
  EXPECT_EQ(latest("o/good", "v1").tag, "");
}

// A page that is no web address is not announced, and the log says so once per check.
TEST_F(Release, LatestLogsAPageItWillNotAnnounce) {
  scratchHome h;
  scopedEnv api("VESK_API_HOST", url());
  NewRelease n = latest("o/script", "v1");
  EXPECT_EQ(n.tag, "");
  EXPECT_EQ(n.url, "");
  const std::string log = slurp(logPath());
  EXPECT_NE(log.find(" update check: \"v2\" is not announced: its page \"javascript:alert(1)\" is not an https address\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A list asked for again is asked with its ETag: unchanged, it costs the host nothing and the
// kept copy answers. The update check asks at most once an hour.
TEST_F(Release, ListsAreAskedWithTheirETag) {
  const std::string api = url() + "/~etag=5";
  scopedEnv apiEnv("VESK_API_HOST", api);
  scopedEnv raw("VESK_RAW_HOST", url());
  const std::string ua = fmt::format("vesk-launcher/{}", version);
  const std::string list = "GET /~etag=5/repos/o/good/releases " + ua;
  const std::string manifest = "GET /o/good/v2/launcher/launcher.json " + ua + "\n";
  for (int i = 0; i < 2; ++i) {
    auto r = release("o/good");
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->tag, "v2");
  }
  EXPECT_EQ(requests(), list + "\n" + manifest + list + " if-none-match=\"v5\"\n" + manifest);

  // The picker's lookups left the list asked for just now: the update check takes it as it is.
  fs::remove(utf8Path(scratch / "requests.log"));
  EXPECT_EQ(latest("o/good", "v1").tag, "v2");
  EXPECT_EQ(latest("o/good", "v1").tag, "v2");
  EXPECT_EQ(requests(), "");

  // An hour later it asks again, with the ETag; a changed list (another ETag) replaces the kept one.
  const std::string kept = joinPath(stateDir(), "releases", "o-good.json");
  auto text = readFile(kept);
  ASSERT_TRUE(text.has_value()) << kept;
  auto v = nlohmann::json::parse(*text);
  v["asked"] = int64_t(std::time(nullptr)) - 3601;
  v["list"] = "[" + rel("v0") + "]";  // what the host would have sent before
  ASSERT_TRUE(writeFile(kept, v.dump()).has_value());
  EXPECT_EQ(latest("o/good", "v1").tag, "v0") << "an unchanged list (304) is the kept one";
  EXPECT_EQ(requests(), list + " if-none-match=\"v5\"\n");
}

// The host's hourly allowance spent: said as such, with the time it comes back (local time; the
// suite runs in UTC).
TEST_F(Release, RateLimitIsWorded) {
  scopedEnv api("VESK_API_HOST", url() + "/~ratelimit=1767229200");  // 2026-01-01 01:00 UTC
  auto r = release("o/good");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "The code host allows 60 lookups an hour from this network; try again after 01:00");
  EXPECT_EQ(errKind(r.error()), ErrKind::rateLimited);
  EXPECT_EQ(latest("o/good", "v1").tag, "");
}

TEST_F(Release, GetStopsAtItsLimit) {
  const std::string address = url() + "/~delay=10000/repos/o/good/releases";
  auto body = get(address, std::chrono::milliseconds(200));
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().text().starts_with("GET " + address + ": ")) << body.error().text();
  EXPECT_NE(body.error().text().find("timed out"), std::string::npos) << body.error().text();
}

}  // namespace
