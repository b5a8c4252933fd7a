// Playing on Linux: a launch script run by /bin/sh in its own folder, never waited for by the
// program; a background task reaps the shell whenever the game ends.
#include <cerrno>
#include <cstring>
#include <memory>

#include "after/after.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "term/term.h"

Status play(const std::string& path, std::function<void(const Error&)>) {
  // The shell would start on a missing script and fail where nobody sees it, so the click would
  // look like success: check first and say what the system says.
  auto st = statPath(path);
  const int err = !st ? sysErrno(st.error()) : st->kind == PathStat::dir ? EISDIR : 0;
  if (err != 0) return fail(Error(std::strerror(err)));
  term::Command sh("/bin/sh", {path});
  sh.dir = dirName(path);
  auto child = sh.Spawn();
  if (!child) return fail(child.error());
  startTask([c = std::make_shared<term::Child>(std::move(*child))] { (void)c->Wait(); });
  return {};
}
