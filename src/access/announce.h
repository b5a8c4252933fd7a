// The status lines' announcements, the same for every system's server: a line whose text
// changed is told politely, at most once a second per line, and the latest text is the one told.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "access/access.h"

namespace readers {

class Announcer {
 public:
  using clock = std::chrono::steady_clock;
  // A new tree: its status lines whose text is not the one last seen there become due.
  void take(const Tree& t);
  // The lines to announce at `now` (node, text; an emptied line is not said), and in `wait` the
  // milliseconds until the next one is due, or -1 when none is waiting.
  std::vector<std::pair<size_t, std::string>> due(clock::time_point now, int& wait);

 private:
  struct Pending {
    std::string text;
    clock::time_point last{};
    bool due = false;
  };
  std::map<size_t, Pending> lines_;  // by node
};

}  // namespace readers
