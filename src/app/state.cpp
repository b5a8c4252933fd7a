// The state file's form, and the folders and names derived for it.
#include "app/state.h"

#include <re2/re2.h>

#include "base/fs.h"
#include "base/json.h"
#include "base/path.h"
#include "base/text.h"

using jsonread::Field;
using jsonread::Value;

std::string encodeState(const state& s) {
  Value v = Value::object();
  v["root"] = s.Root;
  v["game"] = s.Game;
  v["built"] = s.Built;
  v["picked"] = s.Picked;
  // Paths that are not valid UTF-8 are written with replacement characters rather than failing.
  return v.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status decodeState(std::string_view text, state& s, bool skipBad) {
  auto v = jsonread::parse(text);
  if (!v) return fail(v.error());
  // Fields are read into a copy, so a key the text leaves out keeps the value s had, and s is
  // untouched until the end.
  state next = s;
  const Field f[] = {
      {"root", [&](const Value& x) { return jsonread::read(x, next.Root); }},
      {"game", [&](const Value& x) { return jsonread::read(x, next.Game); }},
      {"built", [&](const Value& x) { return jsonread::read(x, next.Built); }},
      {"picked", [&](const Value& x) { return jsonread::read(x, next.Picked); }},
  };
  auto r = jsonread::object(*v, f, "", skipBad);
  // Without skipBad one bad field discards the whole copy; with it the copy is taken although r
  // still carries the error.
  if (r || skipBad) s = std::move(next);
  return r;
}

std::string home() {
  std::string h = homeDir();
  return h.empty() ? "." : h;
}

std::string stateDir() {
  std::string base = configDir();
  if (base.empty()) base = homeDir();
  // With neither folder known the result is relative, so it depends on the current folder.
  return joinPath(base.empty() ? std::string_view(".") : std::string_view(base), "vesk-launcher");
}

std::string slug(std::string_view text) {
  // The + turns a whole run into one dash: "play two (demo)" becomes "play-two-demo-", whose last
  // dash the trimming below removes.
  static const RE2 other("[^a-z0-9]+");
  std::string s = toLower(text);
  RE2::GlobalReplace(&s, other, "-");
  size_t b = s.find_first_not_of('-');
  // Text without a single a-z or 0-9 after lower-casing, such as "!!!", gives an empty slug.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of('-');
  return s.substr(b, e - b + 1);
}
