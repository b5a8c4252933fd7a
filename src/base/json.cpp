// The forgiving JSON field reader on top of nlohmann::json.
#include "base/json.h"

#include <cctype>

namespace jsonread {

Result<Value> parse(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()));
  }
}

static const char* kindOf(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a boolean";
    case Value::value_t::string: return "a text";
    case Value::value_t::array: return "a list";
    case Value::value_t::object: return "an object";
    case Value::value_t::binary: return "binary data";
    default: return "a number";
  }
}

Error typeError(const Value& v, std::string_view want) {
  return errorf("want {}, have {}", want, kindOf(v));
}

Status read(const Value& v, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return fail(typeError(v, "a text"));
  out = v.get<std::string>();
  return {};
}

// Lower-cases a key for matching; the two non-ASCII letters that fold onto ASCII ones
// (long s and the Kelvin sign) fold too, so every key that differs only in case matches.
static std::string foldKey(std::string_view k) {
  std::string out;
  out.reserve(k.size());
  for (size_t i = 0; i < k.size(); ++i) {
    unsigned char c = k[i];
    if (c == 0xC5 && i + 1 < k.size() && (unsigned char)k[i + 1] == 0xBF) {  // U+017F
      out += 's';
      ++i;
    } else if (c == 0xE2 && i + 2 < k.size() && (unsigned char)k[i + 1] == 0x84 &&
               (unsigned char)k[i + 2] == 0xAA) {  // U+212A
      out += 'k';
      i += 2;
    } else {
      out += char(std::tolower(c));
    }
  }
  return out;
}

Status object(const Value& v, std::span<const Field> fields, std::string_view what, bool skipBad) {
  if (v.is_null()) return {};
  if (!v.is_object()) {
    Error e = typeError(v, "an object");
    return fail(what.empty() ? e : wrap(what, e));
  }
  Status first;
  for (const auto& [k, el] : v.items()) {
    std::string key = foldKey(k);
    for (const auto& f : fields) {
      if (f.key != key) continue;
      if (el.is_null()) break;
      if (auto r = f.read(el); !r) {
        Error e = wrap(what.empty() ? k : fmt::format("{}.{}", what, k), r.error());
        if (!skipBad) return fail(std::move(e));
        if (first) first = fail(std::move(e));
      }
      break;
    }
  }
  return first;
}

}  // namespace jsonread
