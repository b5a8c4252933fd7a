// The state file's form, and the folders and names derived for it.
#include "base/state.h"

#include "base/fs.h"
#include "base/json.h"
#include "base/path.h"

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
  state next = s;
  const Field f[] = {
      {"root", [&](const Value& x) { return jsonread::read(x, next.Root); }},
      {"game", [&](const Value& x) { return jsonread::read(x, next.Game); }},
      {"built", [&](const Value& x) { return jsonread::read(x, next.Built); }},
      {"picked", [&](const Value& x) { return jsonread::read(x, next.Picked); }},
  };
  auto r = jsonread::object(*v, f, "", skipBad);
  if (r || skipBad) s = std::move(next);
  return r;
}

std::string stateDir() {
  std::string base = configDir();
  if (base.empty()) base = homeDir();
  return joinPath(base.empty() ? std::string_view(".") : std::string_view(base), "vesk-launcher");
}

std::string statePath(std::string_view repoName) {
  return joinPath(stateDir(), std::string(repoName) + ".json");
}
