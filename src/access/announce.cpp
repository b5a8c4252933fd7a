// The status lines' announcements: what changed, and when each may be said again.
#include "access/announce.h"

#include <algorithm>

namespace readers {

void Announcer::take(const Tree& t) {
  for (size_t i = 0; i < t.nodes.size(); ++i)
    if (t.nodes[i].role == Role::status) {
      Pending& p = lines_[i];
      if (p.text != t.nodes[i].name) {
        p.text = t.nodes[i].name;
        p.due = true;
      }
    }
  // Drops lines that are gone or whose place holds another role; a status line told there later
  // counts as new.
  for (auto it = lines_.begin(); it != lines_.end();)
    it = it->first < t.nodes.size() && t.nodes[it->first].role == Role::status ? std::next(it) : lines_.erase(it);
}

std::vector<std::pair<size_t, std::string>> Announcer::due(clock::time_point now, int& wait) {
  std::vector<std::pair<size_t, std::string>> say;
  wait = -1;
  for (auto& [i, p] : lines_) {
    if (!p.due) continue;
    const auto next = p.last + std::chrono::seconds(1);
    if (now < next) {
      // One is added to the rounded-down time: 400.7 ms left gives 401, so the wait does not end
      // early.
      const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
      wait = wait < 0 ? ms : std::min(wait, ms);
      continue;
    }
    p.due = false;
    // An emptied line still uses up its turn: last is set though nothing is said.
    p.last = now;
    if (!p.text.empty()) say.emplace_back(i, p.text);
  }
  return say;
}

}  // namespace readers
