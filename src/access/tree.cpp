// The tree of a frame: comparing what a frame tells with the last tree handed over, and the
// owned copy made only when they differ. The bus takes only UTF-8, and a folder's name need not
// be: the copy's texts are made valid, and compared as such.
#include "access/access.h"
#include "base/text.h"

namespace readers {

namespace {

bool sameNode(const Node& n, const Told& t, int64_t focus) {
  return n.role == t.role && n.r == t.r && n.hit == t.hit && n.enabled == t.enabled && n.checked == t.checked &&
         n.focused == (t.hit >= 0 && t.hit == focus) && n.value == t.value && n.max == t.max &&
         isValidUtf8Of(n.name, t.name);
}

// Whether node `n` of a new tree is the thing that `was` told at the same place: the same role,
// and for what a reader presses or goes by (buttons, cards, tabs, headings) the same name.
bool sameThing(const Node& was, const Node& n) {
  if (was.role != n.role) return false;
  const bool named = n.hit >= 0 || n.role == Role::button || n.role == Role::toggle || n.role == Role::tab ||
                     n.role == Role::heading;
  return !named || was.name == n.name;
}

}  // namespace

bool same(const Tree& last, std::string_view title, std::span<const Told> told, int64_t focus, double scale) {
  if (!isValidUtf8Of(last.title, title) || last.scale != scale || last.nodes.size() != told.size()) return false;
  for (size_t i = 0; i < told.size(); ++i)
    if (!sameNode(last.nodes[i], told[i], focus)) return false;
  return true;
}

Tree own(uint64_t serial, std::string_view title, std::span<const Told> told, int64_t focus, double scale) {
  Tree t{.serial = serial, .title = validUtf8(title), .scale = scale, .nodes = {}};
  t.nodes.reserve(told.size());
  for (const Told& x : told)
    t.nodes.push_back({.role = x.role,
                       .name = validUtf8(x.name),
                       .r = x.r,
                       .hit = x.hit,
                       .enabled = x.enabled,
                       .checked = x.checked,
                       .focused = x.hit >= 0 && x.hit == focus,
                       .value = x.value,
                       .max = x.max});
  return t;
}

void Server::frame(std::string_view title, std::span<const Told> told, int64_t focus, double scale) {
  if (same(last_, title, told, focus, scale) && last_.serial > 0) return;
  Tree t = own(last_.serial + 1, title, told, focus, scale);
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    Node& n = t.nodes[i];
    n.born = i < last_.nodes.size() && sameThing(last_.nodes[i], n) ? last_.nodes[i].born : t.serial;
  }
  last_ = std::move(t);
  publish(std::make_shared<const Tree>(last_));
}

}  // namespace readers
