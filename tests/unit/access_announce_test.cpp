// The status lines' announcements as every server makes them: said when they change, at most
// once a second per line, the latest text the one said, an emptied or vanished line not said.
#include <gtest/gtest.h>

#include "access/announce.h"

namespace {

using readers::Announcer;
using readers::Node;
using readers::Tree;
using ms = std::chrono::milliseconds;
using Said = std::vector<std::pair<size_t, std::string>>;

// Nodes keep the order of the list, so the number in each expected pair is a line's position here.
Tree lines(std::vector<std::pair<Role, std::string>> ns) {
  Tree t;
  for (auto& [role, name] : ns) {
    Node n;
    n.role = role;
    n.name = name;
    t.nodes.push_back(n);
  }
  return t;
}

TEST(Announce, AtMostOnceASecondPerLineAndTheLatestText) {
  Announcer a;
  // The test hands the times to due itself and steps them from this point, so it never has to
  // sleep.
  const auto t0 = Announcer::clock::time_point{} + std::chrono::hours(1);
  int wait = 0;
  a.take(lines({{Role::heading, "Building"}, {Role::status, "Step 1 of 5"}}));
  EXPECT_EQ(a.due(t0, wait), (Said{{1, "Step 1 of 5"}})) << "the first text at once";
  EXPECT_EQ(wait, -1);
  a.take(lines({{Role::heading, "Building"}, {Role::status, "Step 2 of 5"}}));
  EXPECT_EQ(a.due(t0 + ms(300), wait), Said{}) << "too soon after the last";
  // The line spoke at t0, so at 300 ms it has 700 ms of its second left, and the wait is one more
  // than that. With nothing pending the wait is -1.
  EXPECT_EQ(wait, 701);
  a.take(lines({{Role::heading, "Building"}, {Role::status, "Step 3 of 5"}}));
  // Exactly 1000 ms after the last text is late enough. Step 2 was replaced while it waited, so it
  // is never said.
  EXPECT_EQ(a.due(t0 + ms(1000), wait), (Said{{1, "Step 3 of 5"}})) << "the latest, once";
  EXPECT_EQ(a.due(t0 + ms(5000), wait), Said{}) << "nothing new to say";
  a.take(lines({{Role::heading, "Building"}, {Role::status, "Step 3 of 5"}}));
  EXPECT_EQ(a.due(t0 + ms(6000), wait), Said{}) << "the same text again is no change";
  EXPECT_EQ(wait, -1);
}

TEST(Announce, LinesAreTheirOwnAndAnEmptiedOrVanishedLineIsNotSaid) {
  Announcer a;
  const auto t0 = Announcer::clock::time_point{} + std::chrono::hours(1);
  int wait = 0;
  a.take(lines({{Role::status, "Downloading"}, {Role::status, "A message"}}));
  EXPECT_EQ(a.due(t0, wait), (Said{{0, "Downloading"}, {1, "A message"}}));
  a.take(lines({{Role::status, "Unpacking"}, {Role::status, ""}}));
  EXPECT_EQ(a.due(t0 + ms(1500), wait), (Said{{0, "Unpacking"}})) << "the message line emptied";
  // No due call comes between these two takes, so "Another" is still waiting when the second tree
  // arrives. There node 1 has the same text but is a label, and that alone drops it, though its
  // second is long over.
  a.take(lines({{Role::status, "Unpacking"}, {Role::status, "Another"}}));
  a.take(lines({{Role::status, "Unpacking"}, {Role::label, "Another"}}));  // another screen
  EXPECT_EQ(a.due(t0 + ms(4000), wait), Said{}) << "the line is gone before it was due";
  EXPECT_EQ(wait, -1);
}

}  // namespace
