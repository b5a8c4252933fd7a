// The window frame's header and message line against what a code host may send: a tag of any
// length or with control characters in the update notice, and a status at the end of a message.
#include <gtest/gtest.h>

#include "draw_fonts.h"
#include "screens/screens.h"

namespace {

constexpr std::string_view subtitle = "Rebuilt for your computer from your own copy of the game";

// The notice's button in a frame drawn with tag announced.
IRect noticeWith(App& a, const std::string& tag) {
  {
    auto shared = a.lock();
    shared->newTag = tag;
    shared->newURL = "https://host/releases/x";
  }
  Draw(a, 900, 580);
  a.Update({});
  for (const hit& h : a.hits)
    if (h.r.y0 == 50) return h.r;
  ADD_FAILURE() << "no notice drawn";
  return {};
}

}  // namespace

TEST(Frame, TheNoticeKeepsClearOfTheSubtitle) {
  App a;
  setUpFaces(a.kit);
  const double subtitleEnd = 36 + a.kit.width(subtitle, 15, regular);

  IRect shortTag = noticeWith(a, "v0.2.0");
  EXPECT_EQ(shortTag.x1, 864);
  EXPECT_EQ(shortTag.x0, int64_t(864 - (a.kit.width("v0.2.0 is out: download", 15, regular) + 32)));

  for (const std::string& tag : {std::string(10000, 'W'), "v" + std::string(3000, '9') + "-final"}) {
    IRect r = noticeWith(a, tag);
    EXPECT_EQ(r.x1, 864);
    EXPECT_GT(double(r.x0), subtitleEnd) << tag.size();
    // Only the notice lies over the header's right side; the subtitle's pixels are its own.
    EXPECT_EQ(a.kit.pixel(int(subtitleEnd) + 4, 65), rgb(0x0b0e14));
  }
}

TEST(Frame, ControlCharactersOfATagAreLeftOut) {
  App a;
  setUpFaces(a.kit);
  const IRect plain = noticeWith(a, "v1.0");
  for (const std::string& tag : {std::string("v1\x01.\x1b") + "0", std::string("\x7fv1.0\n"), std::string("v1\xc2\x85.0")})
    EXPECT_EQ(noticeWith(a, tag), plain) << tag;
}

TEST(Frame, TheMessageLineKeepsAStatusWhole) {
  App a;
  setUpFaces(a.kit);
  const std::string phrase(60, 'x');  // a server's own phrase, as long as one is shown
  struct Case {
    const char* name;
    std::string msg, end;
  } cases[] = {
      {"LongPhrase", "Couldn't get X: http://h/o/r/" + std::string(300, 'W') + "/launcher.json: 403 " + phrase,
       ": 403 " + phrase},
      {"LongAddress", "Couldn't get X: http://h/o/r/" + std::string(400, 'W') + "/launcher.json: 404 Not Found",
       "/launcher.json: 404 Not Found"},
      {"CodeOnly", "Couldn't get X: http://h/" + std::string(300, 'W') + ": 599", ": 599"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown(messageText(a.kit, c.msg));
    EXPECT_TRUE(shown.ends_with(c.end)) << shown;
    EXPECT_TRUE(shown.starts_with("Couldn't get X: h")) << shown;
    EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    EXPECT_LE(a.kit.width(shown, 14, regular), 828);
  }
  // Anything else is cut in its middle as before; a message that fits is shown whole.
  for (const std::string& msg : {"Couldn't get X: " + std::string(300, 'W') + ": 4041 " + std::string(300, 'x'),
                                 std::string("Couldn't get X: http://h/x: 404 Not Found")})
    EXPECT_EQ(messageText(a.kit, msg), a.kit.fit(msg, 14, regular, 828));
}

// The work screen with the bar moving: each frame rasterises, and so shows, only the bar's row,
// or the time text's line when a second has passed; the header, the title, the status and the
// buttons are left as they are.
TEST(Frame, TheWorkScreenDrawsOnlyTheBarAgainAsItMoves) {
  App a;
  setUpFaces(a.kit);
  a.scr = scWork;
  {
    auto s = a.lock();
    s->prog.step = 31;
    s->prog.steps = 60;  // half the bar filled: the highlight has room to move
    s->prog.stepText = "Compiling the engine";
    s->start = std::chrono::steady_clock::now();
  }
  Draw(a, 900, 580);
  const IRect bar{33, 193, 867, 213}, took{33, 219, 867, 245};
  auto in = [](const IRect& d, const IRect& r) { return d.x0 >= r.x0 && d.y0 >= r.y0 && d.x1 <= r.x1 && d.y1 <= r.y1; };
  for (int i = 0; i < 40; ++i) {
    a.Update({});
    ASSERT_TRUE(Draw(a, 900, 580)) << "frame " << a.frame;
    bool barDrawn = false;
    for (const IRect& d : a.kit.damage()) {
      barDrawn = barDrawn || in(d, bar);
      EXPECT_TRUE(in(d, bar) || in(d, took)) << "frame " << a.frame << ": " << d.x0 << "," << d.y0 << " " << d.x1
                                             << "," << d.y1;
    }
    EXPECT_TRUE(barDrawn) << "frame " << a.frame;
  }
}
