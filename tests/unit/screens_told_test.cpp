// What the screens tell a screen reader as they draw: roles, names, states and the bar's value,
// nothing while no reader listens, and the tree handed over only when a frame tells another.
#include <gtest/gtest.h>

#include "access/access.h"
#include "by_label.h"
#include "draw_fonts.h"

namespace {

// The told things of one frame drawn now, with a reader listening.
std::vector<Told> tell(App& a) {
  a.kit.telling = true;
  Draw(a, 900, 580);
  return a.kit.told;
}

const Told* find(const std::vector<Told>& told, Role role, std::string_view name) {
  for (const Told& t : told)
    if (t.role == role && t.name == name) return &t;
  return nullptr;
}

struct Listener : readers::Server {
  std::vector<std::shared_ptr<const readers::Tree>> trees;
  bool listening() const override { return true; }
  void publish(std::shared_ptr<const readers::Tree> t) override { trees.push_back(std::move(t)); }
};

}  // namespace

TEST(Told, ChooseScreenCardsAreTicksAndTheirTitlesAreSaidOnce) {
  App a;
  setUpFaces(a.kit);
  a.scr = scChoose;
  a.st.Game = "/nowhere";
  for (int i = 0; i < 3; ++i) a.m.Choices.push_back({"c" + std::to_string(i), "Choice " + std::to_string(i), ""});
  a.st.Picked = {"c1"};

  Draw(a, 900, 580);
  EXPECT_TRUE(a.kit.told.empty()) << "nothing is told while no reader listens";

  auto told = tell(a);
  ASSERT_NE(find(told, Role::heading, "What to build"), nullptr);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Choice " + std::to_string(i);
    SCOPED_TRACE(name);
    const Told* card = find(told, Role::toggle, name);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->checked, i == 1);
    EXPECT_EQ(a.kit.nextHits[size_t(card->hit)].label, name) << "a press of the told card is the card's";
    EXPECT_EQ(find(told, Role::label, name), nullptr) << "its title is not told again as a text";
  }
  // Nothing ticked: "Build" is drawn dim; a reader hears of it, dimmed and with nothing to press.
  a.st.Picked.clear();
  told = tell(a);
  const Told* build = find(told, Role::button, "Build");
  ASSERT_NE(build, nullptr);
  EXPECT_FALSE(build->enabled);
  EXPECT_EQ(build->hit, -1);
  EXPECT_TRUE(find(told, Role::button, "Back")->enabled);
}

TEST(Told, WorkScreenBarAndStepLine) {
  App a;
  setUpFaces(a.kit);
  a.scr = scWork;
  struct Case {
    int64_t step, steps, percent;
    double value, max;
  } cases[] = {
      {2, 5, -1, 2, 5},     // step of steps
      {0, 0, 40, 40, 100},  // a percentage
      {0, 0, -1, 0, 100},   // nothing known yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << "/" << c.steps << " " << c.percent << "%");
    {
      auto s = a.lock();
      s->prog.step = c.step;
      s->prog.steps = c.steps;
      s->prog.percent = c.percent;
      s->prog.stepText = "Compiling";
    }
    const auto told = tell(a);
    const Told* bar = nullptr;
    for (const Told& t : told)
      if (t.role == Role::progress) bar = &t;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value, c.value);
    EXPECT_EQ(bar->max, c.max);
    EXPECT_NE(bar->name.find("Compiling"), std::string_view::npos);
    int status = 0;
    for (const Told& t : told) status += t.role == Role::status && t.name.find("Compiling") != std::string_view::npos;
    EXPECT_EQ(status, 1) << "the step line is the one status line";
  }
}

// The start screen told to a listening server, a frame at a time.
class StartFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    setUpFaces(a.kit);
    a.scr = scStart;
  }
  void frame() {
    tell(a);
    reader.frame(a.title, a.kit.told, a.kit.focus, a.kit.k);
  }
  App a;
  Listener reader;
};

TEST_F(StartFrames, TheTreeIsHandedOverOnlyWhenAFrameTellsAnother) {
  frame();
  ASSERT_EQ(reader.trees.size(), 1u);
  frame();
  EXPECT_EQ(reader.trees.size(), 1u) << "the same frame again";
  a.kit.focus = 0;
  frame();
  ASSERT_EQ(reader.trees.size(), 2u) << "the focus moved";
  size_t focused = 0;
  for (const auto& n : reader.trees.back()->nodes) focused += n.focused;
  EXPECT_EQ(focused, 1u);
  a.title = "another title";
  frame();
  ASSERT_EQ(reader.trees.size(), 3u);
  EXPECT_EQ(reader.trees.back()->title, "another title");
  EXPECT_GT(reader.trees.back()->serial, reader.trees.front()->serial);
  a.msg = "Something to say";
  frame();
  ASSERT_EQ(reader.trees.size(), 4u) << "the message line came";
  bool said = false;
  for (const auto& n : reader.trees.back()->nodes) said |= n.role == Role::status && n.name == "Something to say";
  EXPECT_TRUE(said);
  // The window moved to a screen of another scale: the same units are other pixels.
  a.kit.k = 1.5;
  frame();
  ASSERT_EQ(reader.trees.size(), 5u) << "the scale changed";
  EXPECT_EQ(reader.trees.back()->scale, 1.5);
}

// The fail screen's reason and the work screen's step are the build's shared state: once Draw
// lets the lock go, the build's thread may replace them before the tree is compared. What the
// frame told stays what it drew.
TEST(Told, SharedTextsAreToldAsTheFrameDrewThem) {
  App a;
  setUpFaces(a.kit);
  struct Case {
    screen scr;
    std::string* (*field)(Shared&);
  } cases[] = {
      {scFail, [](Shared& s) { return &s.reason; }},
      {scWork, [](Shared& s) { return &s.prog.stepText; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scr);
    a.scr = c.scr;
    *c.field(*a.lock()) = "the words drawn";
    const size_t n = tell(a).size();
    // Written over in place, as the same buffer; a longer text would free it.
    *c.field(*a.lock()) = "THE WORDS LATER";
    int drawn = 0, later = 0;
    for (const Told& t : a.kit.told) {
      drawn += t.name.find("the words drawn") != std::string_view::npos;
      later += t.name.find("THE WORDS LATER") != std::string_view::npos;
    }
    EXPECT_EQ(a.kit.told.size(), n);
    EXPECT_GE(drawn, 1);
    EXPECT_EQ(later, 0);
  }
}

// A folder's name is bytes, and the bus takes only UTF-8 (libdbus aborts the program on
// anything else): the tree holds the texts made valid, and a frame that tells the same bytes
// again is the same tree.
TEST_F(StartFrames, TextsThatAreNotUtf8AreToldValidAndOnce) {
  a.title = std::string("J\xFCrgen\0x", 8);
  a.msg = "bad \xC3 \xFF\xFE end";
  frame();
  ASSERT_EQ(reader.trees.size(), 1u);
  EXPECT_EQ(reader.trees.back()->title, "J\uFFFDrgen\uFFFDx");
  bool said = false;
  for (const auto& n : reader.trees.back()->nodes)
    said |= n.role == Role::status && n.name == "bad \uFFFD \uFFFD\uFFFD end";
  EXPECT_TRUE(said);
  frame();
  EXPECT_EQ(reader.trees.size(), 1u) << "the same bytes again";
  a.msg = "bad \xC3 \xFF end";
  frame();
  EXPECT_EQ(reader.trees.size(), 2u) << "one bad byte fewer is another text";
}
