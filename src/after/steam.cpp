// Add to Steam: the non-Steam games list (userdata/*/config/shortcuts.vdf, Steam's binary key
// values) read, edited and written whole, every entry that is not ours kept byte for byte. The
// same on every system; only what the entry starts and whether Steam runs differ.
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "after/after.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"

namespace {

// The value types of the binary format; a map's fields end with tEnd.
enum : uint8_t {
  tMap = 0, tString = 1, tInt32 = 2, tFloat = 3, tPointer = 4, tWide = 5, tColor = 6, tUint64 = 7,
  tEnd = 8, tInt64 = 10,
};
// Deeper than any file Steam writes (an entry's tags are the only map inside one), shallow
// enough that a hostile file cannot exhaust the stack.
constexpr int maxDepth = 16;

struct Field {
  uint8_t type;
  std::string key;
  std::string_view raw;    // the whole field, type byte to value's end
  std::string_view value;  // a string's text without its NUL
};

struct Entry {
  std::string key;
  std::string_view raw;  // the whole entry, from its type byte to its closing tEnd
  std::vector<Field> fields;
};

struct Shortcuts {
  std::string_view head;  // the root map's opening, "\0shortcuts\0"
  std::vector<Entry> entries;
};

auto damaged(std::string_view why) { return fail(Error(std::string(why))); }

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  Result<Shortcuts> file() {
    Shortcuts out;
    if (s_.empty()) return out;
    if (auto t = byte(); !t) return fail(t.error());
    else if (*t != tMap) return damaged("it does not begin with a list");
    auto name = cstr();
    if (!name) return fail(name.error());
    if (toLower(*name) != "shortcuts") return damaged("its list is not called shortcuts");
    out.head = s_.substr(0, i_);
    for (;;) {
      const size_t begin = i_;
      auto t = byte();
      if (!t) return fail(t.error());
      if (*t == tEnd) break;
      if (*t != tMap) return damaged("an entry is not a list");
      auto key = cstr();
      if (!key) return fail(key.error());
      Entry e{std::string(*key), {}, {}};
      if (auto f = fields(1, &e.fields); !f) return fail(f.error());
      e.raw = s_.substr(begin, i_ - begin);
      out.entries.push_back(std::move(e));
    }
    // The root map's own end; nothing may follow it.
    if (auto t = byte(); !t) return fail(t.error());
    else if (*t != tEnd) return damaged("the list does not end where it should");
    if (i_ != s_.size()) return damaged("bytes follow the end of the list");
    return out;
  }

 private:

  Result<uint8_t> byte() {
    if (i_ >= s_.size()) return damaged("it ends too soon");
    return uint8_t(s_[i_++]);
  }
  Result<std::string_view> cstr() {
    const size_t nul = s_.find('\0', i_);
    if (nul == std::string_view::npos) return damaged("it ends too soon");
    std::string_view out = s_.substr(i_, nul - i_);
    i_ = nul + 1;
    return out;
  }
  Status skip(size_t n) {
    if (s_.size() - i_ < n) return damaged("it ends too soon");
    i_ += n;
    return {};
  }
  // The fields of a map up to its end; `out`, when given, receives them.
  Status fields(int depth, std::vector<Field>* out) {
    if (depth > maxDepth) return damaged("its lists are nested too deeply");
    for (;;) {
      const size_t begin = i_;
      auto t = byte();
      if (!t) return fail(t.error());
      if (*t == tEnd) return {};
      auto key = cstr();
      if (!key) return fail(key.error());
      std::string_view value;
      Status st;
      switch (*t) {
        case tMap: st = fields(depth + 1, nullptr); break;
        case tString:
          if (auto v = cstr()) value = *v;
          else st = fail(v.error());
          break;
        case tInt32: case tFloat: case tPointer: case tColor: st = skip(4); break;
        case tUint64: case tInt64: st = skip(8); break;
        case tWide:
          for (;;) {
            if (s_.size() - i_ < 2) {
              st = damaged("it ends too soon");
              break;
            }
            i_ += 2;
            if (s_[i_ - 2] == '\0' && s_[i_ - 1] == '\0') break;
          }
          break;
        default: return damaged(fmt::format("it holds a value of unknown type {}", int(*t)));
      }
      if (!st) return st;
      if (out) out->push_back({*t, std::string(*key), s_.substr(begin, i_ - begin), value});
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

void putString(std::string& out, std::string_view key, std::string_view value) {
  out += char(tString);
  out += key;
  out += '\0';
  out += value;
  out += '\0';
}

void putInt(std::string& out, std::string_view key, uint32_t v) {
  out += char(tInt32);
  out += key;
  out += '\0';
  for (int b = 0; b < 4; ++b) out += char(v >> (8 * b) & 0xff);
}

const Field* findField(const Entry& e, std::string_view key) {
  for (const auto& f : e.fields)
    if (toLower(f.key) == key) return &f;
  return nullptr;
}

std::string_view stringField(const Entry& e, std::string_view key) {
  const Field* f = findField(e, key);
  return f && f->type == tString ? f->value : std::string_view();
}

// What makes an entry the one of a shortcut: it starts the same thing the same way.
bool isOurs(const Entry& e, const SteamShortcut& s) {
  return stringField(e, "exe") == s.exe && stringField(e, "launchoptions") == s.launchOptions;
}

// The fields this program sets; Steam's and the player's own (play time, tags, hidden, overlay)
// stay as they are when an entry is updated.
struct Ours {
  const char* key;  // as Steam spells it in a new entry
  bool isInt;
};
constexpr Ours ourFields[] = {{"appid", true},         {"AppName", false}, {"Exe", false},
                              {"StartDir", false},     {"icon", false},    {"LaunchOptions", false}};

void putOurs(std::string& out, std::string_view key, const SteamShortcut& s) {
  const std::string k = toLower(key);
  if (k == "appid") putInt(out, key, steamAppId(s.exe, s.name));
  else if (k == "appname") putString(out, key, s.name);
  else if (k == "exe") putString(out, key, s.exe);
  else if (k == "startdir") putString(out, key, s.startDir);
  else if (k == "icon") putString(out, key, s.icon);
  else putString(out, key, s.launchOptions);
}

std::string newEntry(const std::string& key, const SteamShortcut& s) {
  std::string out;
  out += char(tMap);
  out += key;
  out += '\0';
  for (const auto& f : ourFields) putOurs(out, f.key, s);
  // The rest as Steam itself fills in a game added by hand.
  putString(out, "ShortcutPath", "");
  putInt(out, "IsHidden", 0);
  putInt(out, "AllowDesktopConfig", 1);
  putInt(out, "AllowOverlay", 1);
  putInt(out, "OpenVR", 0);
  putInt(out, "Devkit", 0);
  putString(out, "DevkitGameID", "");
  putInt(out, "DevkitOverrideAppID", 0);
  putInt(out, "LastPlayTime", 0);
  putString(out, "FlatpakAppID", "");
  out += char(tMap);
  out += "tags";
  out += '\0';
  out += char(tEnd);
  out += char(tEnd);
  return out;
}

std::string updatedEntry(const Entry& e, const SteamShortcut& s) {
  std::string out;
  out += char(tMap);
  out += e.key;
  out += '\0';
  std::set<std::string> done;
  for (const auto& f : e.fields) {
    const std::string k = toLower(f.key);
    const bool ours = std::any_of(std::begin(ourFields), std::end(ourFields),
                                  [&](const Ours& o) { return toLower(o.key) == k; });
    if (!ours || !done.insert(k).second) {
      out += f.raw;
      continue;
    }
    putOurs(out, f.key, s);  // the entry's own spelling of the key is kept
  }
  for (const auto& o : ourFields)
    if (!done.count(toLower(o.key))) putOurs(out, o.key, s);
  out += char(tEnd);
  return out;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

uint32_t steamAppId(std::string_view exe, std::string_view name) {
  const std::string text = std::string(exe) + std::string(name);
  const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
  return uint32_t(crc) | 0x80000000u;
}

Result<std::string> withShortcuts(std::string_view file, const std::vector<SteamShortcut>& items,
                                  SteamAdded* counts) {
  auto parsed = Reader(file).file();
  if (!parsed) return fail(parsed.error());
  std::vector<std::string> entries;
  uint64_t next = 0;  // a new entry's key: one past the highest index, so no key is taken twice
  for (const auto& e : parsed->entries) {
    entries.emplace_back(e.raw);
    if (allDigits(e.key) && e.key.size() < 10) next = std::max<uint64_t>(next, std::stoull(e.key) + 1);
  }
  for (const auto& s : items) {
    size_t i = 0;
    while (i < parsed->entries.size() && !isOurs(parsed->entries[i], s)) ++i;
    if (i < parsed->entries.size()) {
      entries[i] = updatedEntry(parsed->entries[i], s);
      if (counts) ++counts->updated;
    } else {
      entries.push_back(newEntry(std::to_string(next++), s));
      if (counts) ++counts->added;
    }
  }
  std::string out = parsed->entries.empty() && parsed->head.empty() ? std::string("\0shortcuts\0", 11)
                                                                     : std::string(parsed->head);
  for (const auto& e : entries) out += e;
  out += char(tEnd);
  out += char(tEnd);
  return out;
}

namespace {

// A folder itself, not a link to one.
bool realFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(std::filesystem::u8path(path), ec).type() ==
         std::filesystem::file_type::directory;
}

}  // namespace

std::vector<std::string> steamUserFiles(const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  std::set<std::filesystem::path> seen;
  for (const auto& root : roots) {
    // ~/.steam/steam is usually a link to the real root, which is found as well: each list is
    // edited once.
    std::error_code ec;
    const auto real = std::filesystem::canonical(std::filesystem::u8path(root), ec);
    if (ec || !seen.insert(real).second) continue;
    // The lists are named by the real folder, so that no write goes through a link.
    const std::u8string text = real.u8string();
    const std::string userdata = joinPath(std::string(text.begin(), text.end()), "userdata");
    auto users = listDir(userdata);
    if (!users || !realFolder(userdata)) continue;
    for (const auto& u : *users) {
      // A user's folder or its config that is a link leads out of Steam's own tree: nothing is
      // written through it.
      const std::string config = joinPath(userdata, u, "config");
      if (allDigits(u) && realFolder(joinPath(userdata, u)) && realFolder(config))
        out.push_back(joinPath(config, "shortcuts.vdf"));
    }
  }
  return out;
}

Result<SteamAdded> addToSteam(const std::vector<std::string>& files, const std::vector<SteamShortcut>& items) {
  // Every file is read and checked before any is written: a damaged one stops them all, so
  // that the players of one computer never end up with the games on some lists and not others.
  struct Plan {
    std::string path, before, after;
    bool existed;
  };
  std::vector<Plan> plans;
  SteamAdded counts;
  for (const auto& path : files) {
    Plan p{path, {}, {}, fileExists(path)};
    if (p.existed) {
      auto text = readFile(path);
      if (!text) return fail(wrap("Could not read Steam's list of games", text.error()));
      p.before = std::move(*text);
    }
    SteamAdded one;
    auto after = withShortcuts(p.before, items, &one);
    if (!after)
      return fail(Error(fmt::format("Steam's list of games {} is damaged ({}). Nothing was changed.", path,
                                    after.error().text())));
    counts.added = std::max(counts.added, one.added);
    counts.updated = std::max(counts.updated, one.updated);
    p.after = std::move(*after);
    plans.push_back(std::move(p));
  }
  for (const auto& p : plans) {
    // A second press finds the same list: it is left alone, and so is the copy of the one
    // before this program first touched it.
    if (p.existed && p.after == p.before) continue;
    if (p.existed)
      if (auto b = replaceFile(p.path + ".bak", p.before, 0644); !b)
        return fail(wrap("Could not keep a copy of Steam's list of games", b.error()));
    if (auto w = replaceFile(p.path, p.after, 0644); !w)
      return fail(wrap("Could not write Steam's list of games", w.error()));
  }
  counts.users = plans.size();
  return counts;
}
