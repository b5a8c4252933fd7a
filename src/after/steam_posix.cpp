// Add to Steam on Linux: an entry runs the launch script with /bin/sh, as Play and the desktop
// entries do, and a running client is a process of this user called steam.
#include <sys/stat.h>
#include <unistd.h>

#include "after/after.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

SteamShortcut steamShortcut(const std::string& script, const std::string& icon) {
  // A script unpacked from a zip may have lost its run bit; the shell starts it anyway.
  return {shortcutName(script), quoted("/bin/sh"), quoted(dirName(script)), icon, quoted(script)};
}

bool steamRunning() {
  auto pids = listDir("/proc");
  if (!pids) return false;
  const uid_t me = ::getuid();
  for (const auto& pid : *pids) {
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "/proc/" + pid;
    struct stat sb;
    // Another user's Steam writes another user's lists.
    if (::stat(dir.c_str(), &sb) != 0 || sb.st_uid != me) continue;
    auto comm = readFile(dir + "/comm", 64);
    if (comm && trimSpace(*comm) == "steam") return true;
  }
  return false;
}
