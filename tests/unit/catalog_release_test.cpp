// Choosing the release to announce or load out of a release list: drafts skipped, the newest
// published one deciding alone, the running version compared byte for byte, and anything that
// is not a list of releases read as an empty list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/release.h"
#include "pipeline/fetch.h"
#include "scratch.h"

namespace {

std::string rel(const std::string& tag, bool draft = false) {
  return R"({"tag_name":")" + tag + R"(","html_url":"https://host/o/r/releases/tag/)" + tag +
         R"(","draft":)" + (draft ? "true" : "false") + "}";
}

std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

TEST(CatalogRelease, NewerChoosesTheNewestPublishedRelease) {
  const std::string page = "https://host/o/r/releases/tag/";
  struct Case {
    const char* name;
    std::string list, version;
    std::string tag, url;  // both empty: nothing to announce
  };
  const std::string five = list({rel("v9", true), rel("v8", true), rel("v7", true), rel("v6", true), rel("v5", true)});
  const std::vector<Case> cases = {
      {"NewerTag", list({rel("v1.1.0"), rel("v1.0.0")}), "v1.0.0", "v1.1.0", page + "v1.1.0"},
      {"DraftsFirst", list({rel("v3", true), rel("v2", true), rel("v1.1.0")}), "v1.0.0", "v1.1.0", page + "v1.1.0"},
      {"FiveDrafts", five, "v1.0.0", "", ""},
      {"RunningVersionFirst", list({rel("v1.0.0"), rel("v0.9.0")}), "v1.0.0", "", ""},
      {"DraftThenRunningVersion", list({rel("v2.0.0", true), rel("v1.0.0"), rel("v0.9.0")}), "v1.0.0", "", ""},
      // Only equality counts: an older-looking tag is announced all the same.
      {"OlderLookingTag", list({rel("v0.9.0")}), "v1.0.0", "v0.9.0", page + "v0.9.0"},
      {"CaseDiffers", list({rel("V1.0.0")}), "v1.0.0", "V1.0.0", page + "V1.0.0"},
      {"EmptyVersionTakesAny", list({rel("v1.0.0")}), "", "v1.0.0", page + "v1.0.0"},
      {"EmptyArray", "[]", "v1.0.0", "", ""},
      {"Empty", "", "v1.0.0", "", ""},
      {"Object", rel("v2.0.0"), "v1.0.0", "", ""},
      {"Null", "null", "v1.0.0", "", ""},
      {"Truncated", list({rel("v2.0.0")}).substr(0, 30), "v1.0.0", "", ""},
      {"TrailingGarbage", list({rel("v2.0.0")}) + "x", "v1.0.0", "", ""},
      {"NulInside", std::string("[{\"tag_name\":\"v2\0\"}]", 20), "v1.0.0", "", ""},
      {"NulAfterArray", list({rel("v2.0.0")}) + std::string("\0", 1), "v1.0.0", "", ""},
      {"NulThenGarbage", list({rel("v2.0.0")}) + std::string("\0]]x", 4), "v1.0.0", "", ""},
      // The code host's other members are ignored; keys match in any case.
      {"OtherMembers", R"([{"id":1,"assets":[{"x":null}],"Tag_Name":"v2","HTML_URL":"u","prerelease":true}])", "v1", "v2", "u"},
      {"NoPage", R"([{"tag_name":"v2"}])", "v1", "v2", ""},
      {"NullDraftIsPublished", R"([{"tag_name":"v2","html_url":"u","draft":null}])", "v1", "v2", "u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewRelease r = newer(c.list, c.version);
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.url, c.url);
  }
}

// A member of the wrong type reads as missing; an element that is no object is a release with
// nothing known. A release without a tag cannot be announced or loaded, so it gives nothing, and
// it still decides: an older release behind it is not reached.
TEST(CatalogRelease, NewerIsCalmOnOddMembers) {
  struct Case {
    const char* name;
    std::string list;
    std::string tag, url;
  };
  const std::vector<Case> cases = {
      {"TagNotText", R"([{"tag_name":2,"html_url":"u2"},{"tag_name":"v1","html_url":"u1"}])", "", ""},
      {"PageNotText", R"([{"tag_name":"v2","html_url":["u"]}])", "v2", ""},
      {"DraftAsText", R"([{"tag_name":"v2","html_url":"u","draft":"true"}])", "v2", "u"},
      {"DraftAsNumber", R"([{"tag_name":"v3","draft":1},{"tag_name":"v2"}])", "v3", ""},
      {"BadDraftKeepsTheRest", R"([{"draft":[],"tag_name":"v2","html_url":"u"}])", "v2", "u"},
      {"NumberElement", R"([7,{"tag_name":"v2","html_url":"u"}])", "", ""},
      {"NullElement", R"([null,{"tag_name":"v2","html_url":"u"}])", "", ""},
      {"ArrayElement", R"([["v2"],{"tag_name":"v2","html_url":"u"}])", "", ""},
      {"DraftThenOdd", R"([{"tag_name":"v3","draft":true},"v2",{"tag_name":"v1"}])", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewRelease r = newer(c.list, "v0");
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.url, c.url);
  }
}

TEST(CatalogRelease, HostsFromTheEnvironment) {
  writeEnv("VESK_API_HOST", std::nullopt);
  writeEnv("VESK_RAW_HOST", std::nullopt);
  EXPECT_EQ(apiHost(), "https://api.github.com");
  EXPECT_EQ(rawHost(), "https://raw.githubusercontent.com");
  writeEnv("VESK_API_HOST", "http://127.0.0.1:1/~status=500");
  writeEnv("VESK_RAW_HOST", "http://127.0.0.1:2");
  EXPECT_EQ(apiHost(), "http://127.0.0.1:1/~status=500");
  EXPECT_EQ(rawHost(), "http://127.0.0.1:2");
  writeEnv("VESK_API_HOST", "");  // set but empty (on Windows: removed): the default
  EXPECT_EQ(apiHost(), "https://api.github.com");
  writeEnv("VESK_API_HOST", std::nullopt);
  writeEnv("VESK_RAW_HOST", std::nullopt);
}

// The notice's page goes to the desktop's opener, which takes an option, a script or a local
// file as readily as a web page: only https passes, and http on this machine while the lists
// come from this machine (the tests' code host).
TEST(CatalogRelease, OnlyWebPagesMayBeAnnounced) {
  struct Case {
    const char* url;
    bool onRealHost, onLoopbackHost;
  } cases[] = {
      {"https://host/o/r/releases/tag/v2", true, true},
      {"HTTPS://Host/x", true, true},
      {"https://user@host/x", true, true},
      {"javascript:alert(1)", false, false},
      {"javascript://host/%0Aalert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://host/x", false, false},
      {"--manual", false, false},
      {"-https://host/x", false, false},
      {"https://", false, false},
      {"https:///path", false, false},
      {"https://host/a b", false, false},
      {"https://host/\n--x", false, false},
      {"https://host/\x01", false, false},
      {"https://host/a\tb", false, false},
      {"https://host/\x7f", false, false},
      {"http://example.com/x", false, false},
      {"http://127.0.0.1:8080/x", false, true},
      {"http://localhost/x", false, true},
      {"http://[::1]:80/x", false, true},
      {"http://127.0.0.1.example.com/x", false, false},
      {"http://example.com@127.0.0.1/x", false, true},
      {"http://127.0.0.1@example.com/x", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    writeEnv("VESK_API_HOST", std::nullopt);
    EXPECT_EQ(noticeAddress(c.url), c.onRealHost) << c.url;
    writeEnv("VESK_API_HOST", "http://127.0.0.1:9");
    EXPECT_EQ(noticeAddress(c.url), c.onLoopbackHost) << c.url;
  }
  writeEnv("VESK_API_HOST", std::nullopt);
}

TEST(CatalogRelease, TagsBecomeOnePathSegment) {
  struct Case {
    const char* tag;
    const char* want;
  } cases[] = {
      {"v1.2.0", "v1.2.0"},
      {"release/v1", "release%2Fv1"},
      {"../../x", "..%2F..%2Fx"},
      {"v1?x=1#y", "v1%3Fx=1%23y"},
      {"v 1%", "v%201%25"},
      {"ü", "%C3%BC"},
      {"a+b@c:d~e", "a+b@c:d~e"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathSegment(c.tag), c.want) << c.tag;
}

// A server's reason phrase is shown as given, unless it would hide the code beside it.
TEST(CatalogRelease, StatusTextKeepsTheCodeInSight) {
  struct Case {
    long code;
    std::string phrase, want;
  } cases[] = {
      {404, "", "404 Not Found"},
      {404, "Nope", "404 Nope"},
      {403, std::string(65, 'x'), "403 Forbidden"},
      {403, std::string(64, 'x'), "403 " + std::string(64, 'x')},
      {500, "Bad\r\nX-Injected: 1", "500 Internal Server Error"},
      {599, std::string(10000, 'y'), "599"},
  };
  for (const auto& c : cases) EXPECT_EQ(statusText(c.code, c.phrase), c.want) << c.phrase.substr(0, 20);
}

}  // namespace
