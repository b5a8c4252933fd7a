// Release lookups on the code host. The lists are read the forgiving way our JSON files are,
// since the code host adds and changes fields at will: only three members matter, in any case.
#include "catalog/release.h"

#include <cstdlib>
#include <new>

#include "base/fs.h"
#include "base/json.h"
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

Result<std::string> get(const std::string& address, std::chrono::milliseconds limit) {
  std::string body;
  HttpReply reply;
  auto keep = [&](std::string_view chunk) -> Status {
    // The body has no size limit, but running out of memory must not unwind through libcurl.
    try {
      body.append(chunk);
    } catch (const std::bad_alloc&) {
      return fail(errorf("GET {}: the answer does not fit in memory", address));
    }
    return {};
  };
  if (Status st = httpGet(address, nullptr, reply, keep, limit); !st) return fail(st.error());
  if (reply.code != 200) return fail(errorf("{}: {}", address, reply.status));
  return body;
}

namespace {

struct listed {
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
listed readRelease(const Value& v) {
  listed r;
  const jsonread::Field f[] = {
      {"tag_name", [&](const Value& x) { return jsonread::read(x, r.tag); }},
      {"html_url", [&](const Value& x) { return jsonread::read(x, r.url); }},
      {"draft", [&](const Value& x) { return readBool(x, r.draft); }},
  };
  if (v.is_object()) (void)jsonread::object(v, f, "", /*skipBad=*/true);
  return r;
}

std::string listAddress(const std::string& repo) { return apiHost() + "/repos/" + repo + "/releases?per_page=5"; }

}  // namespace

NewRelease newer(std::string_view list, std::string_view version) {
  // JSON text never holds a NUL byte, but the reader takes one for the end of the text and
  // would accept a list followed by anything.
  if (list.find('\0') != std::string_view::npos) return {};
  auto doc = jsonread::parse(list);
  if (!doc || !doc->is_array()) return {};
  for (const Value& el : *doc) {
    listed r = readRelease(el);
    if (r.draft) continue;
    // Only the newest published release counts; there is no ordering of version names.
    if (r.tag.empty() || r.tag == version) return {};
    return {std::move(r.tag), std::move(r.url)};
  }
  return {};
}

Result<GameRelease> release(const std::string& repo) {
  auto list = get(listAddress(repo));
  if (!list) return fail(list.error());
  std::string tag = newer(*list, "").tag;
  if (tag.empty()) return fail(errorf("{} has no release yet", repo));
  // The tag goes into the address as the code host gave it, like repo.
  auto file = get(rawHost() + "/" + repo + "/" + tag + "/launcher/launcher.json");
  if (!file) return fail(file.error());
  auto m = loadManifest(*file);
  if (!m) return fail(m.error());
  return GameRelease{std::move(tag), std::move(*m)};
}

NewRelease latest(const std::string& repo, std::string_view version) {
  auto list = get(listAddress(repo), latestLimit);
  if (!list) return {};
  return newer(*list, version);
}
