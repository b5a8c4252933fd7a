// Desktop entries for launch scripts: the entry text with its key-file quoting, and where the
// files go. Plain text work, the same on every system, so it is tested everywhere.
#include <cstdlib>

#include "after/after.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/path.h"

namespace {

// A plain string value of a key file: a raw backslash would read as an unknown escape, which
// desktop environments answer by dropping the value, and a line break would end it.
std::string keyValue(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;  // a leading space would be trimmed away
      default: out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string shortcutName(const std::string& script) {
  std::string base = baseName(script);
  auto dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string desktopExec(std::string_view path) {
  // Exec is a string value holding a quoted argument: reserved characters get a backslash for
  // the argument, every backslash is doubled again for the string, and % is the field code.
  // Line breaks and tabs take the string escapes, or the entry would break or be refused.
  std::string out = "\"";
  for (char c : path) {
    switch (c) {
      case '\\': out += "\\\\\\\\"; break;
      case '"': out += "\\\\\""; break;
      case '`': out += "\\\\`"; break;
      case '$': out += "\\\\$"; break;
      case '%': out += "%%"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string desktopEntry(const std::string& script) {
  // The shell starts the script, as Play does: a script that lost its run bit (unpacked from a
  // zip, copied from another disk) still starts from the menu.
  return "[Desktop Entry]\nType=Application\nName=" + keyValue(shortcutName(script)) +
         "\nExec=/bin/sh " + desktopExec(script) + "\nPath=" + keyValue(dirName(script)) +
         "\nTerminal=false\n";
}

std::string desktopFileName(const std::string& repoName, const std::string& script) {
  return repoName + "-" + slug(shortcutName(script)) + ".desktop";
}

std::string applicationsDir() {
  if (auto x = getEnv("XDG_DATA_HOME"); x && isAbs(*x)) return joinPath(*x, "applications");
  return joinPath(home(), ".local", "share", "applications");
}
