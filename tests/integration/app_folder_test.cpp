// The folder chooser drawn in the window, on real folders: what a listing holds (links out of
// the place, hidden folders), a folder of 100,000 folders read in batches off the UI thread and
// scrolled to its end, and the keyboard, the gamepad and the mouse through the frame loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "by_label.h"
#include "locate/locate.h"
#include "screens/screens.h"
#include "scratch.h"
#include "unit/draw_fonts.h"

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

namespace {

// A place with folders in every case, a hidden one, a file, and links: one to a folder inside
// the place, one out of it, one to its parent, one to a file, one to nothing.
struct place {
  scratchDir d;
  std::string root = d.mkdir("place");
  std::string outside = d.mkdir("outside/secret");
  place() {
    for (const char* n : {"b", "A", "c d", ".hidden", "b/deeper"}) d.mkdir(std::string("place/") + n);
    d.write("place/f.txt", "");
    fs::create_directory_symlink(root + "/A", root + "/in");
    fs::create_directory_symlink(outside, root + "/out");
    fs::create_directory_symlink("..", root + "/up");
    fs::create_symlink(root + "/f.txt", root + "/tofile");
    fs::create_directory_symlink(root + "/gone", root + "/dangling");
    fs::create_directory_symlink(root + "/A", root + "/b/sideways");  // out of b, inside the place
  }
};

// 100,000 empty folders, removed by name: a walk that opens each one to look inside takes
// many times longer.
struct bigFolder {
  static constexpr int count = 100000;
  std::string path;
  explicit bigFolder(std::string p) : path(std::move(p)) {
    for (int i = 0; i < count; ++i) ::mkdir((path + "/f" + std::to_string(i)).c_str(), 0755);
  }
  ~bigFolder() {
    for (int i = 0; i < count; ++i) ::rmdir((path + "/f" + std::to_string(i)).c_str());
  }
};

strings listed(const std::string& dir, const std::string& within, bool hidden) {
  auto r = listFolders(dir, within, hidden, [](strings&&) { return true; });
  if (!r) return {"error: " + r.error().text()};
  return *r;
}

// One tick's input: a click, a wheel turn, the stick, keys, typed text or pad presses.
shell::Input clickAt(int x, int y) {
  shell::Input in;
  in.x = x;
  in.y = y;
  in.press = 1;
  return in;
}
shell::Input wheelAt(int x, int y, double notches) {
  shell::Input in;
  in.x = x;
  in.y = y;
  in.wheel = notches;
  return in;
}
shell::Input stick(double notches) {
  shell::Input in;
  in.padScroll = notches;
  return in;
}
shell::Input key(shell::Key k) {
  shell::Input in;
  in.keys.push_back({k});
  return in;
}
shell::Input typing(std::string text) {
  shell::Input in;
  in.text = std::move(text);
  return in;
}
shell::Input padPress(shell::PadButton b) {
  shell::Input in;
  in.pad.push_back(b);
  return in;
}

void tick(App& a, shell::Input in = {}) {
  Draw(a, 900, 580);
  a.Update(in);
}

// Runs the hand-over queue (and frames) until the chooser has read its folder.
bool readThrough(App& a) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    tick(a);
    if (!a.chooser.reading) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::unique_ptr<App> chooserApp() {
  auto a = std::make_unique<App>();
  setUpFaces(a->kit);
  a->screens = screenTable();
  a->m.Game.Name = "Foo";
  a->m.Game.Files = {"foo.exe"};
  return a;
}

}  // namespace

TEST(ListFolders, FoldersOnlyNeverALinkOutOfThePlace) {
  place p;
  struct Case {
    std::string dir, within;
    bool hidden;
    strings want;
  } cases[] = {
      {p.root, p.root, false, {"A", "b", "c d", "in"}},
      {p.root, p.root, true, {".hidden", "A", "b", "c d", "in"}},
      // A link out of the folder shown but inside the place it was reached from is a way in.
      {p.root + "/b", p.root, false, {"deeper", "sideways"}},
      {p.root + "/b", p.root + "/b", false, {"deeper"}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.dir, c.within, c.hidden), c.want) << c.dir << " in " << c.within;
  auto missing = listFolders(p.root + "/nope", p.root, false, [](strings&&) { return true; });
  EXPECT_FALSE(missing);
}

// One folder of 100,000 for both the reader and the screen: making it is the slow part.
TEST(FolderChooser, AHundredThousandFoldersComeInBatchesOffTheUiThreadAndScrollToTheEnd) {
  scratchHome h;
  // In memory where the system has a memory file system: on a busy disk 100,000 folders take
  // minutes to make and remove.
  std::optional<scopedEnv> shm;
  if (fs::is_directory("/dev/shm")) shm.emplace(tempVar, "/dev/shm");
  scratchDir where;
  shm.reset();
  const bigFolder b(where.mkdir("big"));
  const std::string& big = b.path;
  size_t batches = 0, seen = 0;
  auto all = listFolders(big, big, false, [&](strings&& some) {
    ++batches;
    seen += some.size();
    return true;
  });
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 100000u);
  EXPECT_EQ(seen, 100000u);
  EXPECT_GT(batches, 10u);  // shown as they come, not all at the end
  EXPECT_TRUE(std::is_sorted(all->begin(), all->end()));

  auto stopped = listFolders(big, big, false, [](strings&&) { return false; });
  ASSERT_TRUE(stopped);
  EXPECT_LT(stopped->size(), 100000u);

  auto a = chooserApp();
  a->chooseInWindow("Pick one", big, [](const std::string&) {});
  // Nothing of the folder was read on this thread: its names come only through the hand-over queue.
  EXPECT_EQ(a->scr, scFolder);
  EXPECT_TRUE(a->chooser.reading);
  EXPECT_TRUE(a->chooser.names.empty());
  ASSERT_TRUE(readThrough(*a));
  ASSERT_EQ(a->chooser.names.size(), 100000u);
  // Only the rows in view are drawn and pressable.
  EXPECT_LT(a->hits.size(), 30u);

  // The wheel (three rows a notch) and the pad's stick move the list; End goes to its end.
  tick(*a, wheelAt(300, 300, -2));
  EXPECT_EQ(a->chooser.scroll, 6);
  tick(*a, stick(1));
  EXPECT_EQ(a->chooser.scroll, 3);
  tick(*a, key(shell::Key::end));
  tick(*a);
  EXPECT_EQ(a->chooser.scroll, 100000 - 8);
  const std::string last = a->chooser.names.back();
  const hit* row = hitAt(*a, 100, 224 + 30 * 7 + 10);  // the eighth row in view: the last folder
  ASSERT_TRUE(row);
  tick(*a, clickAt(100, 224 + 30 * 7 + 10));
  EXPECT_EQ(a->chooser.dir, big + "/" + last);
  ASSERT_TRUE(readThrough(*a));
  EXPECT_TRUE(a->chooser.names.empty());
}

TEST(FolderChooser, KeyboardPadAndMouse) {
  scratchHome h;
  place p;
  h.dir.mkdir("home/Games/Foo");
  h.dir.write("home/Games/Foo/foo.exe", "");
  auto a = chooserApp();
  std::string chosen;
  a->chooseInWindow("Pick one", "", [&](const std::string& f) { chosen = f; });
  ASSERT_TRUE(readThrough(*a));
  EXPECT_EQ(a->chooser.dir, h.dir / "home");
  EXPECT_EQ(a->chooser.names, strings{"Games"});

  // The mouse: a row opens its folder, "Show hidden folders" lists them.
  tick(*a, clickAt(100, 224 + 10));
  ASSERT_TRUE(readThrough(*a));
  EXPECT_EQ(a->chooser.dir, h.dir / "home/Games");

  // The keyboard: a typed path (Space types, Backspace edits), then Go.
  tick(*a, typing(p.root + "x"));
  tick(*a, key(shell::Key::backspace));
  EXPECT_EQ(a->chooser.typed, p.root);
  ASSERT_TRUE(hitAt(*a, 800, 190));
  tick(*a, clickAt(800, 190));
  ASSERT_TRUE(readThrough(*a));
  EXPECT_EQ(a->chooser.dir, p.root);
  EXPECT_EQ(a->chooser.names, (strings{"A", "b", "c d", "in"}));  // "out" leads out of the place
  EXPECT_EQ(a->chooser.typed, "");
  tick(*a, clickAt(300, 510));  // Show hidden folders
  ASSERT_TRUE(readThrough(*a));
  EXPECT_EQ(a->chooser.names, (strings{".hidden", "A", "b", "c d", "in"}));

  // A typed path that is no folder says so and stays.
  tick(*a, typing(p.root + "/f.txt"));
  tick(*a, clickAt(800, 190));
  EXPECT_EQ(a->msg, "There is no folder " + p.root + "/f.txt. Type the whole path of a folder.");
  EXPECT_EQ(a->chooser.dir, p.root);
  // Escape empties the typed path first, then goes back, answering nothing.
  tick(*a, key(shell::Key::escape));
  EXPECT_EQ(a->chooser.typed, "");
  EXPECT_EQ(a->scr, scFolder);

  // The pad: A brings up the focus, down steps through the controls to the rows, A opens one,
  // Up (a button) goes back, and "Choose this folder" answers.
  tick(*a);  // the areas of a frame drawn with nothing typed
  const hit* second = hitAt(*a, 100, 224 + 30 + 10);  // the second row: "A"
  ASSERT_TRUE(second);
  const auto steps = size_t(second - a->hits.data());
  tick(*a, padPress(shell::PadButton::a));
  for (size_t i = 0; i < steps; ++i) tick(*a, padPress(shell::PadButton::down));
  tick(*a, padPress(shell::PadButton::a));
  ASSERT_TRUE(readThrough(*a));
  EXPECT_EQ(a->chooser.dir, p.root + "/A");
  tick(*a, clickAt(200, 520));  // Up
  ASSERT_TRUE(readThrough(*a));
  EXPECT_EQ(a->chooser.dir, p.root);
  tick(*a, clickAt(700, 520));  // Choose this folder
  EXPECT_EQ(chosen, p.root);
  EXPECT_EQ(a->scr, scStart);

  // B goes back from the chooser without an answer.
  chosen.clear();
  a->chooseInWindow("Pick one", p.root, [&](const std::string& f) { chosen = f; });
  ASSERT_TRUE(readThrough(*a));
  tick(*a, padPress(shell::PadButton::b));
  EXPECT_EQ(a->scr, scStart);
  EXPECT_EQ(chosen, "");
}
