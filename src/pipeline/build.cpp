// Starting a build: the checks, the saved state, the job, the reset progress fields, the build
// log with its header, and the build task.
#include <fcntl.h>

#include <ctime>

#include "app/app.h"
#include "app/report.h"
#include "pipeline/job.h"
#include "build_config.h"
#include "base/path.h"
#include "locate/locate.h"

namespace {

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, since an empty match is found at every position.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// "abc-20250314-093005.log": the repository name and the local start time.
std::string logName(const std::string& name) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return name + "-" + stamp + ".log";
}

}  // namespace

std::vector<std::string> App::setupCommand() const {
  std::vector<std::string> argv = perOS(m.Setup);
  std::string chosen;
  for (const auto& id : m.picked(st.Picked)) chosen += (chosen.empty() ? "" : ",") + id;
  // Placeholders are filled in argument by argument, so a game folder with spaces stays one
  // argument. Picks "a" and "b" give "a,b"; no picks give an empty text.
  for (auto& arg : argv) {
    replaceAll(arg, "{game}", st.Game);
    replaceAll(arg, "{choices}", chosen);
  }
  return argv;
}

void App::build() {
  if (!isGame(m, st.Game)) return;
  {
    std::lock_guard lock(mu);
    // cancel() shows the start screen at once, but `running` stays true until the old task reaches
    // finish().
    if (running) {
      msg = "The last build is still stopping. Try again in a moment.";
      return;
    }
  }
  save();

  job j;
  j.ctx = std::make_shared<cancelToken>();
  j.root = st.Root;
  j.dir = repoDir();
  j.argv = setupCommand();
  j.srcs.push_back({m.Repo, commit, m.name()});
  j.srcs.insert(j.srcs.end(), m.Sources.begin(), m.Sources.end());

  {
    std::lock_guard lock(mu);
    scr = scWork;
    msg.clear();
    details = false;
    lines = {""};
    step = steps = 0;
    stepText = "Getting the vesk's source";
    reason.clear();
    start = std::chrono::steady_clock::now();
    running = true;
    // A flag left over from a cancelled build would make finish() report this one as stopped by
    // the player.
    cancelled = false;
    // The closure shares ownership of the token, so it stays callable after the job has moved into
    // the task.
    stop = [ctx = j.ctx] { ctx->cancel(); };
  }

  std::string logs = joinPath(st.Root, "logs");
  (void)mkdirAll(logs, 0755);
  logPath = joinPath(logs, logName(m.name()));
  auto log = std::make_shared<Fd>(::open(logPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  // A log that cannot be opened does not stop the build: the task then passes a null file on.
  if (!*log) {
    logPath.clear();
  } else {
    (void)writeAll(log->get(), fmt::format("vesk installer: {} at {}, {}/{}\ngame: {}\nbuilding in: {}\n", m.Repo,
                                           commit, osName, archName, st.Game, j.dir));
  }

  spawn([this, j = std::move(j), log] {
    Fd* file = *log ? log.get() : nullptr;
    finish(runBuild(file, j), file);
  });
}
