// Folder choice: the Base64 reader of the Windows dialog, and the Linux dialogs played by fake
// zenity/kdialog programs on PATH, through the App record and its hand-over queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "locate/choose.h"
#include "scratch.h"

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

namespace {

TEST(DecodeBase64, KeepsWhatCameBeforeAFault) {
  struct Case { const char* in; std::string want; } cases[] = {
      {"", ""},
      {"aGVsbG8h", "hello!"},
      {"aGVsbG8=", "hello"},
      {"aGVsbA==", "hell"},
      {"QzpcU3BpZWxlXMOcYmVyIOa4uOaIjw==", "C:\\Spiele\\Über 游戏"},
      {"aGVs\r\nbG8=\r\n", "hello"},  // line breaks anywhere are not faults
      // Faults: the complete groups before them are kept, a broken group is not.
      {"aGVs*G8=", "hel"},
      {"aGVs-_8=", "hel"},            // the URL-safe alphabet is foreign here
      {"aGVsbG8", "hel"},             // a short last group without fill
      {"aGk=aGk=", "hi"},             // text after the fill
      {"aGVsb===", "hel"},            // fill after a single character
      {"a===", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.in), c.want) << c.in;
}

// A scratch home plus a bin folder that is the whole PATH, so only the fakes put there exist.
struct desk {
  scratchHome h;
  scopedEnv data{"XDG_DATA_HOME", h.dir / "data"};
  std::string bin = h.dir.mkdir("bin");
  scopedEnv path{"PATH", bin};
  std::string args = h.dir / "args";
  scopedEnv fakeArgs{"FAKE_ARGS", args};

  void install(const std::string& name) {
    std::string src = sourceDir() + "/tests/fixtures/after/fake-tool.sh";
    fs::copy_file(src, bin + "/" + name, fs::copy_options::overwrite_existing);
    ::chmod((bin + "/" + name).c_str(), 0755);
  }
  // The fake's name and arguments, one per line, as it recorded them.
  strings called() const {
    std::ifstream in(args);
    strings lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (!lines.empty() && lines.back() == "end") lines.pop_back();
    return lines;
  }
};

// Runs the handed-over actions the way the frame loop does, once at least one has arrived.
// Records are kept to the end of the run: a dialog task may outlive its test.
std::vector<std::unique_ptr<App>> keep;

bool runLater(App& a) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::function<void()>> todo;
    {
      std::lock_guard lock(a.mu);
      todo.swap(a.later);
    }
    if (!todo.empty()) {
      for (auto& fn : todo) fn();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The record outlives the dialog tasks it starts, as the program's one record does.
std::unique_ptr<App> gameApp(const std::string& root) {
  auto a = std::make_unique<App>();
  a->m.Repo = "owner/foo";
  a->m.Game.Name = "Foo";
  a->m.Game.Files = {"foo.exe|data/foo.pak"};
  a->m.Play = "*.sh";
  a->st.Root = root;
  return a;
}

TEST(ChooseGame, AGameFolderWithNonAsciiNameAndTrailingSlash) {
  desk d;
  d.install("zenity");
  std::string game = d.h.dir.write("Spiele/Über 游戏/foo.exe", "");
  std::string folder = fs::path(game).parent_path().string();
  scopedEnv out("FAKE_OUT", folder + "/");
  auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
  a.msg = "an earlier message";
  a.chooseGame();
  ASSERT_TRUE(runLater(a));
  EXPECT_EQ(a.st.Game, folder);
  EXPECT_EQ(a.found, "Chosen by you");
  EXPECT_EQ(a.msg, "");
  EXPECT_EQ(d.called(), (strings{"zenity", "--file-selection", "--directory",
                                 "--title=The folder Foo is installed in"}));
}

TEST(ChooseGame, AFolderWithoutTheGameOnlySaysSo) {
  desk d;
  d.install("zenity");
  scopedEnv out("FAKE_OUT", d.h.dir.mkdir("empty"));
  auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
  a.st.Game = "/where/it/was";
  a.found = "Found on this computer";
  a.chooseGame();
  ASSERT_TRUE(runLater(a));
  EXPECT_EQ(a.msg, "That folder has no foo.exe or data/foo.pak. Pick the one the game is installed in.");
  EXPECT_EQ(a.st.Game, "/where/it/was");
  EXPECT_EQ(a.found, "Found on this computer");
}

TEST(ChooseRoot, ANewRootWithAFinishedBuildIsPlayableAtOnce) {
  desk d;
  d.install("kdialog");  // no zenity: the other dialog answers
  std::string script = d.h.dir.write("other root/foo/run.sh", "exit 0\n");
  scopedEnv out("FAKE_OUT", d.h.dir / "other root");
  auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
  a.msg = "kept";
  a.chooseRoot();
  ASSERT_TRUE(runLater(a));
  EXPECT_EQ(a.st.Root, d.h.dir / "other root");
  EXPECT_EQ(a.launchers, strings{script});
  EXPECT_EQ(a.msg, "kept");
  EXPECT_EQ(d.called(), (strings{"kdialog", "--getexistingdirectory", d.h.dir / "home", "--title",
                                 "Where to build it"}));
}

TEST(PickAnswer, NothingUnlessTheDialogConfirmsAFolder) {
  desk d;
  std::string folder = d.h.dir.mkdir("chosen");
  EXPECT_EQ(pickAnswer("T"), std::nullopt);  // neither dialog installed

  d.install("zenity");
  d.install("kdialog");
  {
    // A cancel is the user's answer, even with text on the output; kdialog is not asked.
    scopedEnv out("FAKE_OUT", folder), status("FAKE_STATUS", "1");
    EXPECT_EQ(pickAnswer("T"), std::nullopt);
    EXPECT_EQ(d.called().at(0), "zenity");
  }
  {
    scopedEnv out("FAKE_OUT", " \t ");
    EXPECT_EQ(pickAnswer("T"), std::nullopt);
  }
  {
    scopedEnv out("FAKE_OUT", " " + folder + "//./ ");
    EXPECT_EQ(pickAnswer("T"), folder);
  }
}

}  // namespace
