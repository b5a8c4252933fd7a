// The registry as a Wine prefix keeps it: system.reg (HKLM) and user.reg (HKCU), text files of
// "[key]" sections and "name"=value lines; and Windows drive paths mapped into the prefix.
#include "platform/registry.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"

namespace {

std::string winePrefix() {
  if (auto p = getEnv("WINEPREFIX"); p && !p->empty()) return *p;
  std::string home = homeDir();
  return home.empty() ? std::string() : joinPath(home, ".wine");
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-16 to UTF-8 up to the first NUL, as a string value is read on Windows; an unpaired
// surrogate becomes U+FFFD.
std::string fromUtf16(const std::u16string& w) {
  std::string out;
  for (size_t i = 0; i < w.size() && w[i] != 0; ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Reads Wine's escaped text from line[i] up to the unescaped `close`, leaving i after it.
// Wine writes every character above 127 as \x and UTF-16 hex digits, the C escapes as \n and
// the like, octal for other control characters, and a backslash before itself, quotes and
// brackets. Raw bytes above 127 are read as UTF-8. Nothing when `close` never comes.
std::optional<std::u16string> unescape(std::string_view line, size_t& i, char close) {
  std::u16string out;
  while (i < line.size()) {
    const char c = line[i];
    if (c == close) {
      ++i;
      return out;
    }
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += char16_t(c);
        ++i;
        continue;
      }
      // One UTF-8 character; a bad byte is taken as Latin-1 rather than dropped.
      char32_t r;
      size_t len = utf8Len(line, i, &r);
      if (len == 0) {
        out += char16_t(static_cast<unsigned char>(c));
        ++i;
      } else if (r >= 0x10000) {
        out += char16_t(0xD800 + ((r - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((r - 0x10000) & 0x3FF));
        i += len;
      } else {
        out += char16_t(r);
        i += len;
      }
      continue;
    }
    if (++i >= line.size()) return std::nullopt;
    const char e = line[i++];
    switch (e) {
      case 'a': out += u'\a'; break;
      case 'b': out += u'\b'; break;
      case 'e': out += char16_t(0x1B); break;
      case 'f': out += u'\f'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'v': out += u'\v'; break;
      case 'x': {
        if (i >= line.size() || hexDigit(line[i]) < 0) {
          out += u'x';
          break;
        }
        unsigned v = 0;
        for (int k = 0; k < 4 && i < line.size() && hexDigit(line[i]) >= 0; ++k) v = v * 16 + hexDigit(line[i++]);
        out += char16_t(v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned v = e - '0';
          for (int k = 0; k < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++k) v = v * 8 + (line[i++] - '0');
          out += char16_t(v);
        } else {
          out += char16_t(static_cast<unsigned char>(e));
        }
    }
  }
  return std::nullopt;
}

// The lines of a .reg file, one at a time, without their line ends.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The bytes of "hex:" data, which Wine wraps over lines ending in a backslash.
std::string hexBytes(std::string_view data, LineReader& lines) {
  std::string bytes;
  for (;;) {
    size_t i = 0;
    while (i < data.size()) {
      if (i + 1 < data.size() && hexDigit(data[i]) >= 0 && hexDigit(data[i + 1]) >= 0) {
        bytes += char(hexDigit(data[i]) * 16 + hexDigit(data[i + 1]));
        i += 2;
      } else {
        ++i;  // commas, white space, the continuation backslash
      }
    }
    const size_t end = data.find_last_not_of(" \t");
    if (end == std::string_view::npos || data[end] != '\\' || !lines.next(data)) return bytes;
  }
}

// The text of the value data after "=", when it is a string (REG_SZ or REG_EXPAND_SZ).
std::string stringData(std::string_view data, LineReader& lines) {
  unsigned type = 1;
  if (data.starts_with("str(") || data.starts_with("hex(")) {
    const size_t close = data.find("):");
    if (close == std::string_view::npos) return {};
    type = 0;
    for (size_t i = 4; i < close; ++i) {
      if (hexDigit(data[i]) < 0) return {};
      type = type * 16 + unsigned(hexDigit(data[i]));
    }
    if (type != 1 && type != 2) return {};  // REG_SZ, REG_EXPAND_SZ (returned unexpanded)
    if (data.starts_with("hex(")) {
      // A string Wine could not write as text (no final NUL): UTF-16LE bytes.
      const std::string b = hexBytes(data.substr(close + 2), lines);
      std::u16string w;
      for (size_t i = 0; i + 1 < b.size(); i += 2)
        w += char16_t(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
      return fromUtf16(w);
    }
    data.remove_prefix(close + 2);
  }
  if (data.empty() || data[0] != '"') return {};  // dword:, hex:, anything else
  size_t i = 1;
  auto s = unescape(data, i, '"');
  return s ? fromUtf16(*s) : std::string();
}

std::string readValue(const std::string& file, std::string_view key, std::string_view name) {
  auto text = readFile(file);
  if (!text) return {};
  const std::string wantKey = toLower(key), wantName = toLower(name);
  LineReader lines(*text);
  std::string_view line;
  bool inKey = false;
  while (lines.next(line)) {
    if (line.empty()) continue;
    size_t i = 1;
    if (line[0] == '[') {
      // "[Software\\Valve\\Steam] 1700000000": Windows compares key names without case.
      auto k = unescape(line, i, ']');
      inKey = k && toLower(fromUtf16(*k)) == wantKey;
      continue;
    }
    if (!inKey) continue;
    std::string valueName;
    if (line[0] == '"') {
      auto n = unescape(line, i, '"');
      if (!n) continue;
      valueName = fromUtf16(*n);
    } else if (line[0] != '@') {
      continue;  // "#time=", "#link" and other bookkeeping lines
    }
    if (i >= line.size() || line[i] != '=' || toLower(valueName) != wantName) continue;
    return stringData(line.substr(i + 1), lines);
  }
  return {};
}

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The drive's folder: the dosdevices/ entry's link target, so paths read as the user knows them
// ("~/.wine/drive_c/...", "/" for z:), or the entry itself when it is not a link.
std::string driveRoot(const std::string& prefix, char letter) {
  const std::string devices = joinPath(prefix, "dosdevices");
  const std::string dev = joinPath(devices, std::string(1, char(letter | 0x20)) + ":");
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(dev.c_str(), buf, sizeof buf);
  if (n <= 0 || size_t(n) >= sizeof buf) return dev;
  const std::string target(buf, size_t(n));
  return isAbs(target) ? cleanPath(target) : joinPath(devices, target);
}

}  // namespace

std::string hostPath(std::string_view path) {
  if (path.size() < 2 || !isDriveLetter(path[0]) || path[1] != ':' ||
      (path.size() > 2 && path[2] != '\\' && path[2] != '/'))
    return std::string(path);
  const std::string prefix = winePrefix();
  if (prefix.empty()) return std::string(path);
  std::string rest(path.substr(2));
  for (char& c : rest)
    if (c == '\\') c = '/';
  // Rooted, so ".." cannot climb out of the drive, as on Windows.
  rest = cleanPath("/" + rest);
  std::string cur = driveRoot(prefix, path[0]);
  bool exists = true;
  size_t i = 1;
  while (i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    const std::string level = rest.substr(i, j - i);
    i = j + 1;
    std::string next = joinPath(cur, level);
    // Windows ignores letter case and Wine imitates it: Steam itself stores its own folder as
    // "c:/program files (x86)/steam" while the prefix holds "Program Files (x86)/Steam".
    if (exists && !isDir(next) && !fileExists(next)) {
      exists = false;
      if (auto names = listDir(cur)) {
        const std::string want = toLower(level);
        for (const auto& n : *names) {
          if (toLower(n) == want) {
            next = joinPath(cur, n);
            exists = true;
            break;
          }
        }
      }
    }
    cur = std::move(next);
  }
  return cur;
}

std::string regValue(std::string_view path) {
  const auto p = splitRegPath(path);
  if (!p) return {};
  const char* file = p->root == "HKLM" ? "system.reg" : p->root == "HKCU" ? "user.reg" : nullptr;
  if (!file) return {};
  const std::string prefix = winePrefix();
  if (prefix.empty()) return {};
  return hostPath(readValue(joinPath(prefix, file), p->key, p->name));
}
