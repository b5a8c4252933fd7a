// Reading the manifest and the catalog, and the small operations on a manifest.
#include "base/manifest.h"

#include <algorithm>

#include "base/json.h"

using jsonread::Field;
using jsonread::Value;

// Record readers live beside the records so that the list and map readers find them.

using jsonread::read;

// Each table entry pairs a key with a lambda that writes straight into g, so the table is only
// good for this call. Keys here must be lower case: the document's key is folded before the
// comparison, the table's is not, so "Steam" in this table would never match.
Status read(const Value& v, GameInfo& g) {
  const Field f[] = {
      {"name", [&](const Value& x) { return read(x, g.Name); }},
      {"files", [&](const Value& x) { return read(x, g.Files); }},
      {"steam", [&](const Value& x) { return read(x, g.Steam); }},
      {"registry", [&](const Value& x) { return read(x, g.Registry); }},
      {"get", [&](const Value& x) { return read(x, g.Get); }},
  };
  // The empty name makes an error's path start at the key itself. Reading stops at the first value
  // of a wrong type, and fields read before it stay changed.
  return jsonread::object(v, f, "");
}

Status read(const Value& v, source& s) {
  const Field f[] = {
      {"repo", [&](const Value& x) { return read(x, s.Repo); }},
      {"ref", [&](const Value& x) { return read(x, s.Ref); }},
      {"dir", [&](const Value& x) { return read(x, s.Dir); }},
  };
  return jsonread::object(v, f, "");
}

Status read(const Value& v, choice& c) {
  const Field f[] = {
      {"id", [&](const Value& x) { return read(x, c.ID); }},
      {"label", [&](const Value& x) { return read(x, c.Label); }},
      {"note", [&](const Value& x) { return read(x, c.Note); }},
  };
  return jsonread::object(v, f, "");
}

// Sources and Choices go through the list template, which finds the source and choice readers by
// argument-dependent lookup; Setup nests the list reader inside the map reader.
Status read(const Value& v, manifest& m) {
  const Field f[] = {
      {"title", [&](const Value& x) { return read(x, m.Title); }},
      {"repo", [&](const Value& x) { return read(x, m.Repo); }},
      {"accent", [&](const Value& x) { return read(x, m.Accent); }},
      {"note", [&](const Value& x) { return read(x, m.Note); }},
      {"game", [&](const Value& x) { return read(x, m.Game); }},
      {"sources", [&](const Value& x) { return read(x, m.Sources); }},
      {"setup", [&](const Value& x) { return read(x, m.Setup); }},
      {"play", [&](const Value& x) { return read(x, m.Play); }},
      {"choices", [&](const Value& x) { return read(x, m.Choices); }},
  };
  return jsonread::object(v, f, "");
}

Status read(const Value& v, entry& e) {
  const Field f[] = {
      {"repo", [&](const Value& x) { return read(x, e.Repo); }},
      {"title", [&](const Value& x) { return read(x, e.Title); }},
      {"platform", [&](const Value& x) { return read(x, e.Platform); }},
  };
  return jsonread::object(v, f, "");
}

// No key is required: "{}" or "null" loads as a manifest with every field empty.
Result<manifest> loadManifest(std::string_view json) {
  auto v = jsonread::parse(json);
  if (!v) return fail(v.error());
  manifest m;
  if (auto r = read(*v, m); !r) return fail(r.error());
  return m;
}

// The top level must be a list. A null element becomes a blank entry, while one bad entry fails
// the whole catalog.
Result<std::vector<entry>> loadCatalog(std::string_view json) {
  auto v = jsonread::parse(json);
  if (!v) return fail(v.error());
  std::vector<entry> games;
  if (auto r = jsonread::read(*v, games); !r) return fail(r.error());
  return games;
}

std::string manifest::name() const {
  // "owner/game/" loses its trailing slash, the last "/" is then at 5, and "game" is returned.
  std::string_view r = Repo;
  while (!r.empty() && r.back() == '/') r.remove_suffix(1);
  // Nothing is left either for an empty Repo, giving ".", or for one made only of slashes, giving
  // "/".
  if (r.empty()) return Repo.empty() ? "." : "/";
  auto s = r.rfind('/');
  return std::string(s == std::string_view::npos ? r : r.substr(s + 1));
}

std::vector<std::string> manifest::picked(const std::vector<std::string>& ticked) const {
  std::vector<std::string> ids;
  // Walking Choices rather than ticked sets the order, drops unknown IDs and ignores repeats in
  // ticked.
  for (const auto& c : Choices)
    if (std::find(ticked.begin(), ticked.end(), c.ID) != ticked.end()) ids.push_back(c.ID);
  return ids;
}
