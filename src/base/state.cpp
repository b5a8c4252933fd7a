// The state file's form, and the folders and names derived for it.
#include "base/state.h"

#include <optional>

#include "base/fs.h"
#include "base/json.h"
#include "base/path.h"
#include "base/text.h"

using jsonread::Field;
using jsonread::Value;

namespace {

// A path is bytes, and JSON text can only hold UTF-8. A path that is not UTF-8 is written twice:
// under its own key with replacement characters, which an earlier version reads as it always
// did, and under "<key>Bytes" with each byte that is not part of a UTF-8 character (and each
// "%") as %XX, which gives the bytes back.
bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8Len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string replaced(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8Len(s, i);
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string escapedBytes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8Len(s, i);
    if (n == 0 || s[i] == '%') {
      out += fmt::format("%{:02X}", (unsigned char)s[i]);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::string> unescapedBytes(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return std::nullopt;
    out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
    i += 2;
  }
  return out;
}

void putPath(Value& v, const char* key, const std::string& path) {
  if (isUtf8(path)) {
    v[key] = path;
    return;
  }
  v[key] = replaced(path);
  v[std::string(key) + "Bytes"] = escapedBytes(path);
}

// The bytes count only while they still match the key beside them: a file edited by hand or
// written by an earlier version since then says where the user wants to build now.
void takeBytes(std::string& path, const std::optional<std::string>& bytes) {
  if (!bytes) return;
  auto raw = unescapedBytes(*bytes);
  if (raw && replaced(*raw) == path) path = std::move(*raw);
}

}  // namespace

std::string encodeState(const state& s) {
  Value v = Value::object();
  putPath(v, "root", s.Root);
  putPath(v, "game", s.Game);
  v["built"] = s.Built;
  v["picked"] = s.Picked;
  // One line: the file is read back under a size cap, which indentation would eat into.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status decodeState(std::string_view text, state& s, bool skipBad) {
  auto v = jsonread::parse(text);
  if (!v) return fail(v.error());
  state next = s;
  std::optional<std::string> rootBytes, gameBytes;
  auto readBytes = [](const Value& x, std::optional<std::string>& out) -> Status {
    std::string t;
    if (auto r = jsonread::read(x, t); !r) return r;
    out = std::move(t);
    return {};
  };
  const Field f[] = {
      {"root", [&](const Value& x) { return jsonread::read(x, next.Root); }},
      {"game", [&](const Value& x) { return jsonread::read(x, next.Game); }},
      {"built", [&](const Value& x) { return jsonread::read(x, next.Built); }},
      {"picked", [&](const Value& x) { return jsonread::read(x, next.Picked); }},
      {"rootbytes", [&](const Value& x) { return readBytes(x, rootBytes); }},
      {"gamebytes", [&](const Value& x) { return readBytes(x, gameBytes); }},
  };
  auto r = jsonread::object(*v, f, "", skipBad);
  takeBytes(next.Root, rootBytes);
  takeBytes(next.Game, gameBytes);
  if (r || skipBad) s = std::move(next);
  return r;
}

Status checkedState(const state& s, std::string& out) {
  out = encodeState(s);
  if (out.size() > stateCap)
    return fail(errorf("the saved state would take {} bytes, more than the {} it is read back with", out.size(),
                       stateCap));
  state back;
  if (auto r = decodeState(out, back, /*skipBad=*/false); !r || !(back == s))
    return fail(Error("the saved state would not read back the same"));
  return {};
}

std::string stateDir() {
  std::string base = configDir();
  if (base.empty()) base = homeDir();
  return joinPath(base.empty() ? std::string_view(".") : std::string_view(base), "vesk-launcher");
}

std::string statePath(std::string_view repoName) {
  return joinPath(stateDir(), std::string(repoName) + ".json");
}
