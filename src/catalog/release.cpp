// Release lookups on the code host. The lists are read the forgiving way our JSON files are,
// since the code host adds and changes fields at will: only three members matter, in any case.
// The last list of each repository is kept in the state folder with its ETag, so that asking
// again for an unchanged list costs none of the host's hourly allowance.
#include "catalog/release.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstdlib>
#include <optional>
#include <new>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/path.h"
#include "base/state.h"
#include "base/text.h"
#include "pipeline/fetch.h"

using jsonread::Value;

std::string apiHost() {
  auto h = getEnv("VESK_API_HOST");
  return h && !h->empty() ? *h : "https://api.github.com";
}

std::string rawHost() {
  auto h = getEnv("VESK_RAW_HOST");
  return h && !h->empty() ? *h : "https://raw.githubusercontent.com";
}

namespace {

// One GET with the ask's headers: the body of a 200 answer; a 304 gives an empty body and the
// reply says so; a 403 that says the allowance is spent is the rate-limit error.
Result<std::string> ask(const std::string& address, std::chrono::milliseconds limit, size_t cap, HttpAsk how,
                        HttpReply& reply) {
  std::string body;
  auto keep = [&](std::string_view chunk) -> Status {
    if (chunk.size() > cap - body.size())
      return fail(errorf("GET {}: the answer is larger than {}", address, sizeText(cap)));
    // Running out of memory below the cap must not unwind through libcurl either.
    try {
      body.append(chunk);
    } catch (const std::bad_alloc&) {
      return fail(errorf("GET {}: the answer does not fit in memory", address));
    }
    return {};
  };
  how.limit = limit;
  if (Status st = httpGet(address, nullptr, reply, keep, how); !st) return fail(st.error());
  if (reply.code == 304) return std::string();
  if (reply.code == 403 && reply.rateRemaining == 0) return fail(rateLimitError(reply));
  if (reply.code != 200) return fail(errorf("{}: {}", address, reply.status));
  return body;
}

// The kept list of a repository: the address it came from, its ETag, when it was last asked
// for (seconds since 1970) and the list itself.
struct KeptList {
  std::string address, etag, list;
  int64_t asked = 0;
};

std::string keptPath(const std::string& repo) {
  return joinPath(stateDir(), "releases", slug(repo) + ".json");
}

std::optional<KeptList> readKept(const std::string& repo, const std::string& address) {
  auto text = readFile(keptPath(repo), answerCap + (64 << 10));
  if (!text) return std::nullopt;
  auto v = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!v.is_object()) return std::nullopt;
  KeptList k;
  auto str = [&](const char* key, std::string& out) {
    if (auto it = v.find(key); it != v.end() && it->is_string()) out = it->get<std::string>();
  };
  str("address", k.address);
  str("etag", k.etag);
  str("list", k.list);
  if (auto it = v.find("asked"); it != v.end() && it->is_number_integer()) k.asked = it->get<int64_t>();
  if (k.address != address) return std::nullopt;
  return k;
}

void writeKept(const std::string& repo, const KeptList& k) {
  nlohmann::json v = {{"address", k.address}, {"etag", k.etag}, {"asked", k.asked}, {"list", k.list}};
  const std::string path = keptPath(repo);
  Status st = mkdirAll(dirName(path));
  if (st) st = replaceFile(path, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  if (!st) note("release list of {} not kept: {}", repo, st.error().text());
}

// The release list at address: asked with the kept list's ETag, so that an unchanged one comes
// back as 304 and the kept copy stands; a kept list younger than `fresh` is taken without asking.
Result<std::string> releaseList(const std::string& repo, const std::string& address, std::chrono::milliseconds limit,
                                std::chrono::seconds fresh) {
  const int64_t now = int64_t(std::time(nullptr));
  std::optional<KeptList> kept = readKept(repo, address);
  if (kept && fresh.count() > 0 && now >= kept->asked && now - kept->asked < fresh.count()) return kept->list;
  HttpAsk how;
  if (kept && !kept->etag.empty() &&
      std::none_of(kept->etag.begin(), kept->etag.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    how.headers.push_back("If-None-Match: " + kept->etag);
  HttpReply reply;
  auto body = ask(address, limit, answerCap, how, reply);
  if (!body) return body;
  if (reply.code == 304) {
    if (!kept) return fail(errorf("{}: {} without a kept list", address, reply.status));
    kept->asked = now;
    writeKept(repo, *kept);
    return kept->list;
  }
  writeKept(repo, KeptList{address, reply.etag, *body, now});
  return body;
}

}  // namespace

Result<std::string> get(const std::string& address, std::chrono::milliseconds limit, size_t cap) {
  HttpReply reply;
  return ask(address, limit, cap, HttpAsk{}, reply);
}

namespace {

struct Listed {
  std::string tag, url;
  bool draft = false;
};

Status readBool(const Value& v, bool& out) {
  if (!v.is_boolean()) return fail(jsonread::typeError(v, "true or false"));
  out = v.get<bool>();
  return {};
}

// A member of the wrong type reads as missing, and an element that is no object as a release
// with nothing known: a published one without a tag, which announces nothing.
Listed readRelease(const Value& v) {
  Listed r;
  const jsonread::Field f[] = {
      {"tag_name", [&](const Value& x) { return jsonread::read(x, r.tag); }},
      {"html_url", [&](const Value& x) { return jsonread::read(x, r.url); }},
      {"draft", [&](const Value& x) { return readBool(x, r.draft); }},
  };
  if (v.is_object()) (void)jsonread::object(v, f, "", /*skipBad=*/true);
  return r;
}

std::string listAddress(const std::string& repo) { return apiHost() + "/repos/" + repo + "/releases?per_page=5"; }

// A tag the code host could never have made: git refuses these names, and a "." or ".." segment
// would lead the raw address out of the repository once a server or proxy decodes it.
bool usableTag(std::string_view tag) {
  for (unsigned char c : tag)
    if (c < 0x20 || c == 0x7f) return false;
  size_t i = 0;
  while (i <= tag.size()) {
    size_t j = std::min(tag.find('/', i), tag.size());
    std::string_view seg = tag.substr(i, j - i);
    if (seg == "." || seg == "..") return false;
    i = j + 1;
  }
  return true;
}

struct Address {
  std::string scheme;  // lower case
  std::string host;    // lower case, without port and user
};

// Just enough of an absolute address to judge where it leads; nullopt for anything else.
std::optional<Address> splitAddress(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Address a{toLower(url.substr(0, colon)), ""};
  std::string_view auth = url.substr(colon + 3);
  auth = auth.substr(0, std::min(auth.find_first_of("/?#"), auth.size()));
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  if (auth.starts_with('[')) {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auth = auth.substr(0, close + 1);
  } else {
    auth = auth.substr(0, std::min(auth.find(':'), auth.size()));
  }
  a.host = toLower(auth);
  if (a.host.empty()) return std::nullopt;
  return a;
}

// localhost, [::1] or an IPv4 address 127.x.x.x (not a name that merely begins so).
bool loopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.") || host.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  return std::count(host.begin(), host.end(), '.') == 3;
}

}  // namespace

bool noticeAddress(std::string_view url) {
  auto a = splitAddress(url);
  if (!a) return false;
  if (a->scheme == "https") return true;
  if (a->scheme != "http" || !loopbackHost(a->host)) return false;
  auto api = splitAddress(apiHost());
  return api && api->scheme == "http" && loopbackHost(api->host);
}

std::string pathSegment(std::string_view tag) {
  static constexpr std::string_view keep = "-._~!$&'()*+,;=:@";
  std::string out;
  for (unsigned char c : tag) {
    if (std::isalnum(c) && c < 0x80) out += char(c);
    else if (keep.find(char(c)) != std::string_view::npos) out += char(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

NewRelease newer(std::string_view list, std::string_view version) {
  // JSON text never holds a NUL byte, but the reader takes one for the end of the text and
  // would accept a list followed by anything.
  if (list.find('\0') != std::string_view::npos) return {};
  auto doc = jsonread::parse(list);
  if (!doc || !doc->is_array()) return {};
  for (const Value& el : *doc) {
    Listed r = readRelease(el);
    if (r.draft) continue;
    // Only the newest published release counts; there is no ordering of version names.
    if (r.tag.empty() || r.tag == version) return {};
    return {std::move(r.tag), std::move(r.url)};
  }
  return {};
}

Result<GameRelease> release(const std::string& repo) {
  auto list = releaseList(repo, listAddress(repo), getLimit, std::chrono::seconds::zero());
  if (!list) return fail(list.error());
  std::string tag = newer(*list, "").tag;
  if (tag.empty()) return fail(errorf("{} has no release yet", repo));
  if (!usableTag(tag)) return fail(errorf("{}: the newest release's tag is not a name a file can be fetched at", repo));
  auto file = get(rawHost() + "/" + repo + "/" + pathSegment(tag) + "/launcher/launcher.json");
  if (!file) return fail(file.error());
  auto m = loadManifest(*file);
  if (!m) return fail(m.error());
  return GameRelease{std::move(tag), std::move(*m)};
}

NewRelease latest(const std::string& repo, std::string_view version) {
  auto list = releaseList(repo, listAddress(repo), latestLimit, updateEvery);
  if (!list) {
    note("update check: {}", list.error().text());
    return {};
  }
  NewRelease r = newer(*list, version);
  if (r.tag.size() > tagCap) {
    note("update check: a tag of {} bytes ({:?}…) is no tag: nothing is announced", r.tag.size(), r.tag.substr(0, 100));
    return {};
  }
  if (!r.tag.empty() && !noticeAddress(r.url)) {
    // The page would be handed to the desktop's opener; say why nothing shows, without letting
    // the code host's text run on or break the log's lines.
    std::string shown = r.url.size() > 200 ? r.url.substr(0, 200) + "…" : r.url;
    note("update check: {:?} is not announced: its page {:?} is not an https address", r.tag.substr(0, 100), shown);
    return {};
  }
  return r;
}
