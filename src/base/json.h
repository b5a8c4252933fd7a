// Reading JSON into plain records the forgiving way our files are read: keys match fields
// ignoring letter case, unknown keys are ignored, null or a missing key leaves a field as it is,
// and a value of the wrong type is an error (which a caller may choose to skip field by field).
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace jsonread {

using Value = nlohmann::ordered_json;

// Parses a whole document; the error is the parser's own text.
Result<Value> parse(std::string_view text);

struct Field {
  std::string_view key;                          // lower case
  std::function<Status(const Value&)> read;      // reads a non-null value into the field
};

// Reads an object's keys into the fields, in document order (a later key for the same field
// wins). With skipBad a field whose value has the wrong type keeps its value and the rest is
// still read; the first such error is returned all the same.
Status object(const Value& v, std::span<const Field> fields, std::string_view what, bool skipBad = false);

Status read(const Value& v, std::string& out);

template <class T>
Status read(const Value& v, std::vector<T>& out);
template <class T>
Status read(const Value& v, std::map<std::string, T>& out);

// Records provide: Status read(const Value&, Rec&) found by argument-dependent lookup or declared
// before use; the two templates below then compose lists and maps of them.
Error typeError(const Value& v, std::string_view want);

template <class T>
Status read(const Value& v, std::vector<T>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return fail(typeError(v, "a list"));
  std::vector<T> items;
  items.reserve(v.size());
  for (const auto& el : v) {
    T item{};
    if (!el.is_null()) {
      if (auto r = read(el, item); !r) return r;
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

template <class T>
Status read(const Value& v, std::map<std::string, T>& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return fail(typeError(v, "an object"));
  std::map<std::string, T> items;
  for (const auto& [k, el] : v.items()) {
    T item{};
    if (!el.is_null()) {
      if (auto r = read(el, item); !r) return fail(wrap(fmt::format("\"{}\"", k), r.error()));
    }
    items[k] = std::move(item);
  }
  out = std::move(items);
  return {};
}

}  // namespace jsonread
