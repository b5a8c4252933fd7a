// The console output cleaner: whole-text cases, backspaces, streams cut into chunks, the fast
// pass against the RE2 definition on real terminal recordings and random bytes, and the
// vesk-clean tool.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clean_reference.h"
#include "scratch.h"
#include "term/clean.h"

namespace {

using namespace std::string_literals;

std::string readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The real terminal recordings (tests/fixtures/tty), name and bytes.
std::vector<std::pair<std::string, std::string>> recordings() {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(sourceDir()) / "tests/fixtures/tty")) {
    if (e.path().extension() == ".raw") out.emplace_back(e.path().filename().string(), readAll(e.path()));
  }
  std::sort(out.begin(), out.end());
  EXPECT_GE(out.size(), 10u);
  return out;
}

// Some ESC of data opens a sequence still undecided 255 bytes on: a chunk boundary beyond that
// point gives it as text, where the whole text may remove it.
bool hasLongSequence(std::string_view data) {
  for (size_t e = data.find('\x1b'); e != std::string_view::npos && e + 256 <= data.size();
       e = data.find('\x1b', e + 1)) {
    if (term::unfinished(data.substr(e, 255)) == 0) return true;
  }
  return false;
}

// Feeds data in the given chunk sizes; gives the joined output and what was held before Flush.
struct Streamed {
  std::string out;
  std::string heldAtEnd;
  size_t maxHeld = 0;
};
Streamed stream(std::string_view data, const std::vector<size_t>& sizes) {
  term::Cleaner c;
  Streamed r;
  size_t off = 0;
  for (size_t k = 0; off < data.size(); ++k) {
    size_t n = std::min(sizes[k % sizes.size()], data.size() - off);
    r.out += c.Clean(data.substr(off, n));
    r.maxHeld = std::max(r.maxHeld, c.held().size());
    off += n;
  }
  r.heldAtEnd = c.held();
  r.out += c.Flush();
  return r;
}

// What a stream must give whatever its chunks: the cleaning of the whole, less what Flush drops
// at the end (a held sequence from its ESC on, a held CR, a CR that ends the passes' text).
std::string wholeLessFlushed(std::string_view data, std::string_view held) {
  size_t kept = std::min(held.find('\x1b'), held.size());
  if (kept > 0 && held[kept - 1] == '\r') --kept;
  // The CR dropped is the one that ends the passes' text; a backspace after it keeps it.
  std::string want = cleanref::CleanPasses(data.substr(0, data.size() - (held.size() - kept)));
  if (!want.empty() && want.back() == '\r') want.pop_back();
  return cleanref::ApplyBackspaces(want);
}

// A stream's output against the whole text's: the same bytes, or where a backspace reached into
// text already given and the line came again after a CR, the same lines shown.
testing::AssertionResult sameOutput(std::string_view data, const std::string& streamed, const std::string& whole) {
  if (streamed == whole) return testing::AssertionSuccess();
  if (data.find('\b') != std::string_view::npos && cleanref::Shown(streamed) == cleanref::Shown(whole))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "streamed " << testing::PrintToString(streamed) << ", whole "
                                     << testing::PrintToString(whole);
}

std::string spaces(size_t n) { return std::string(n, ' '); }

TEST(Clean, WholeText) {
  struct Case { std::string in, want; } cases[] = {
      // cursor forward: a count of spaces; none given is one, 0 is none, a 64-bit overflow is
      // one, a count far past the console's width is capped, leading zeros are only zeros
      {"a\x1b[3Cb", "a   b"}, {"a\x1b[Cb", "a b"}, {"a\x1b[0Cb", "ab"},
      {"\x1b[99999999999999999999C", " "}, {"\x1b[80643332051417872997C", " "},
      {"\x1b[9223372036854775808C", " "}, {"\x1b[9223372036854775807C", spaces(term::maxCursorRight)},
      {"\x1b[00000000000000000000000000003C", "   "},
      // cursor to column 1 of a row is a line break; other cursor moves vanish
      {"a\x1b[12;1Hb", "a\nb"}, {"a\x1b[12;5Hb", "ab"}, {"a\x1b[Hb", "ab"}, {"a\x1b[;1Hb", "ab"},
      // the four kinds of sequence go whole
      {"\x1b[31mred\x1b[0m \x1b[?25l\x1b[1;2 q.", "red ."},
      {"\x1b]0;title\x07x\x1b]8;;file:///a\x1b\\y", "xy"},
      {"\x1b]0;a\r\nb\xff\x07z", "z"},
      {"\x1b(B\x1b)0\x1b" "7\x1b" "8\x1b=\x1b>\x1bM\x1b\\\x1b~", ""},
      // ESC that opens nothing, or an unfinished sequence, stays with what follows it
      {"\x1b!\x1b \x1b\x7f\x1b`\x1b;\x1b\xc3\xa9", "\x1b!\x1b \x1b\x7f\x1b`\x1b;\x1b\xc3\xa9"},
      {"\x1b[31", "\x1b[31"}, {"\x1b[1\xc3\xa9", "\x1b[1\xc3\xa9"}, {"\x1b]0;t", "\x1b]0;t"},
      {"\x1b]0;t\x1b!\x07", "\x1b]0;t\x1b!\x07"}, {"\x1b(", "\x1b("}, {"\x1b(\x01", "\x1b(\x01"},
      // line ends: CR LF is LF, a lone CR stays, and only adjacent pairs count
      {"a\r\nb\rc\n", "a\nb\rc\n"}, {"\r\r\n", "\r\n"}, {"\r\n\n", "\n\n"},
      // each pass sees the one before: a vanished cursor-forward joins its neighbours, its spaces
      // can sit inside a later sequence, and a removed sequence joins CR to LF
      {"\x1b\x1b[0C[31mx", "x"}, {"\x1b[1\x1b[0C2;1Hx", "\nx"}, {"\x1b[1\x1b[2Cmx", "x"},
      {"\x1b(\x1b[3Cx", "  x"}, {"\x1b]0;a\x1b[3Cb\x07x", "x"}, {"\x1b]t\x1b[5;1Hu\x07x", "x"},
      {"\x1b]t\x1b\x1b[0C\\x", "x"}, {"x\r\x1b[m\ny", "x\ny"}, {"x\r\x1b[3;1Hy", "x\ny"},
      {"\x1b[1\x1b[3;1Hm", "\x1b[1\nm"},
      // tabs and other controls pass
      {"a\tb\x07", "a\tb\x07"},
      // backspace moves back one character in its line, and the next character overwrites: a
      // spinner leaves its last frame; nothing after it leaves the line as it was
      {"|\b/\b-\b\\", "\\"}, {"abc\b\bX", "aXc"}, {"abc\b\b", "abc"}, {"\b\bx", "x"},
      {"ab\nc\b\b\bd", "ab\nd"}, {"a\rbc\b\b\bd", "a\rdc"}, {"a\r\n\bb", "a\nb"},
      {"\xc3\xa9\bx", "x"}, {"a\xe2\x82\xac\b\bbc", "bc"}, {"ab\b\xe2\x82\xac", "a\xe2\x82\xac"},
      {"\xe2\x82\bx", "\xe2x"}, {"a\x1b[3C\b\bx", "a x "}, {"\x1b[31mab\b\x1b[0mc", "ac"},
      {std::string(term::maxBackLine, 'x') + "\by", std::string(term::maxBackLine - 1, 'x') + "y"},
      {std::string(term::maxBackLine + 1, 'x') + "\by", std::string(term::maxBackLine + 1, 'x') + "y"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(term::Clean(c.in), c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(cleanref::CleanByPatterns(c.in), c.want) << "definition: " << testing::PrintToString(c.in);
  }
}

TEST(Cleaner, Streams) {
  const std::string longTitle = "\x1b]" + std::string(298, 't');
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> want;  // one per chunk, then Flush's
  } cases[] = {
      {"colour cut, CR held for its LF", {"ab\x1b[3", "1mcd\r", "\nef"}, {"ab", "cd", "\nef", ""}},
      {"UTF-8 character cut", {"x\xe2\x82", "\xacy"}, {"x", "\xe2\x82\xacy", ""}},
      {"CR then LF", {"a\r", "\nb"}, {"a", "\nb", ""}},
      {"empty chunk", {"a\x1b[3", "", "1mb"}, {"a", "", "b", ""}},
      {"Flush drops a partial sequence", {"x\x1b[3"}, {"x", ""}},
      {"Flush drops a held CR", {"x\r"}, {"x", ""}},
      {"Flush passes a partial character", {"x\xf0\x9f\x98"}, {"x", "\xf0\x9f\x98"}},
      {"an invalid byte is complete", {"x\xc0", "y"}, {"x\xc0", "y", ""}},
      {"cursor-to-line-start cut", {"a\x1b[12;", "1Hb"}, {"a", "\nb", ""}},
      // A title ended by ESC backslash, cut after the ESC: the whole title waits for the
      // backslash instead of reaching the text as garbage.
      {"title terminator cut", {"a\x1b]0;title\x1b", "\\b"}, {"a", "b", ""}},
      // A CR, a sequence that vanishes, then the LF in the next chunk: one line break, not a
      // lone CR that would blank the line before it.
      {"CR and LF apart across a removed sequence", {"a\r\x1b[m", "\nb"}, {"a", "\nb", ""}},
      {"CR then a title cut", {"a\r\x1b]0;x", "\x07\nb"}, {"a", "\nb", ""}},
      {"lone CR given with the next text", {"a\r\x1b[m", "b"}, {"a", "\rb", ""}},
      // Held sequences are bounded: open 256 bytes after its ESC, it is text.
      {"long title", {longTitle.substr(0, 100), longTitle.substr(100), "\x07"},
       {"", longTitle, "\x07", ""}},
      // A backspace that reaches into text already given: the line comes again after a CR.
      {"spinner across chunks", {"working |", "\b/", "\b-\n"}, {"working |", "\rworking /", "\rworking -\n", ""}},
      {"backspace at a chunk's end", {"ab\b", "c"}, {"ab", "\rac", ""}},
      {"overwrite of text not yet given", {"a", "bc\bd"}, {"a", "bd", ""}},
      {"backspaces that change nothing", {"ab\b\b", "\n"}, {"ab", "\n", ""}},
  };
  for (auto& c : cases) {
    term::Cleaner cl;
    std::vector<std::string> got;
    for (auto& ch : c.chunks) {
      got.push_back(cl.Clean(ch));
      EXPECT_LE(cl.held().size(), 255u) << c.what;
    }
    got.push_back(cl.Flush());
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(cl.held(), "") << c.what;
    EXPECT_EQ(cl.Clean("z"), "z") << c.what << ": the cleaner is ready again after Flush";
  }
}

TEST(Clean, RecordingsMatchDefinition) {
  for (auto& [name, data] : recordings()) {
    std::string want = cleanref::CleanByPatterns(data);
    EXPECT_EQ(term::Clean(data), want) << name;
    EXPECT_EQ(want.find("\x1b["), std::string::npos) << name << ": a control sequence survived";
  }
}

TEST(Cleaner, RecordingsInEveryChunkSize) {
  for (auto& [name, data] : recordings()) {
    ASSERT_FALSE(hasLongSequence(data)) << name;
    for (size_t n = 1; n <= 64; ++n) {
      Streamed s = stream(data, {n});
      ASSERT_TRUE(sameOutput(data, s.out, wholeLessFlushed(data, s.heldAtEnd))) << name << " in chunks of " << n;
      EXPECT_LE(s.maxHeld, 255u);
    }
    // Recordings end complete: nothing is dropped at the end.
    EXPECT_EQ(stream(data, {4096}).out, term::Clean(data)) << name;
  }
}

// Short inputs drawn mostly from the bytes that matter to the cleaner.
std::string randomInput(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "\x1b", "\x1b", "\x1b", "\r", "\n", "[", "]", "\x07", "\\", "0", "1", "3", "5", ";", "C", "H",
      "m", "(", "B", " ", "a", "?", "\x1b[", "\x1b[0C", "\x1b[3C", ";1H", "\x1b]0;", "\x1b\\",
      "\xc3", "\xa9", "\xe2", "\x82", "\xac", "\xf0", "\x9f", "\x90", "\xed", "\xff", "\t", "\b", "\b"};
  std::string s;
  size_t len = std::uniform_int_distribution<size_t>(0, 40)(rng);
  for (size_t i = 0; i < len; ++i) {
    if (rng() % 8 == 0) s.push_back(static_cast<char>(rng() & 0xff));
    else s += pieces[rng() % pieces.size()];
  }
  return s;
}

TEST(Clean, RandomBytesMatchDefinition) {
  std::mt19937 rng(20240601);
  for (int i = 0; i < 5000; ++i) {
    std::string in = randomInput(rng);
    ASSERT_EQ(term::Clean(in), cleanref::CleanByPatterns(in)) << testing::PrintToString(in);
  }
}

TEST(Cleaner, RandomChunkingMatchesWhole) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string in = randomInput(rng);
    std::vector<size_t> sizes;
    for (int k = 0; k < 8; ++k) sizes.push_back(rng() % 6);
    sizes.push_back(1);  // never all empty
    Streamed s = stream(in, sizes);
    ASSERT_TRUE(sameOutput(in, s.out, wholeLessFlushed(in, s.heldAtEnd))) << testing::PrintToString(in);
    for (size_t n = 1; n <= in.size(); ++n) {
      Streamed t = stream(in, {n});
      ASSERT_TRUE(sameOutput(in, t.out, wholeLessFlushed(in, t.heldAtEnd)))
          << testing::PrintToString(in) << " in chunks of " << n;
    }
  }
}

// The held-back end is exactly the one the caller must not see yet.
TEST(Unfinished, HoldsOnlyWhatTheNextBytesCouldChange) {
  struct Case { const char* s; size_t want; } cases[] = {
      {"ab", 2}, {"ab\x1b", 2}, {"ab\x1b[", 2}, {"ab\x1b[12;1", 2}, {"ab\x1b[31m", 7},
      {"ab\x1b]0;t", 2}, {"ab\x1b]0;t\x07", 8}, {"ab\x1b(", 2}, {"ab\x1b(B", 5}, {"ab\x1b!", 4},
      {"ab\r", 2}, {"ab\r\n", 4}, {"ab\xe2\x82", 2}, {"ab\xe2\x82\xac", 5}, {"ab\xe0\x80", 4},
      {"ab\xed\xa0", 4}, {"ab\xf4\x90", 4}, {"ab\xf0\x90\x80", 2}, {"ab\x80\x80\x80\x80", 6},
      {"\x1b]0;t\x1b", 0}, {"\x1b[1\x1b[2C", 0}, {"\x1b[1\x1b[2Cm", 8},
  };
  for (auto& c : cases) EXPECT_EQ(term::unfinished(c.s), c.want) << testing::PrintToString(std::string(c.s));
  EXPECT_EQ(term::unfinished("\x1b]" + std::string(253, 't')), 0u);
  EXPECT_EQ(term::unfinished("\x1b]" + std::string(254, 't')), 256u);
}

#ifndef _WIN32
// The tool's runs go through the shell (fork, /bin/sh redirections): Linux only.
struct ToolRun {
  int status;
  std::string out;
};
ToolRun runTool(const std::string& args, const std::string& input) {
  const std::string tools = testEnv("VESK_TOOLS");
  auto in = std::filesystem::temp_directory_path() / ("vesk-clean-in-" + std::to_string(getpid()));
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = tools + "/vesk-clean " + args + " < " + in.string() + " 2>&1";
  ToolRun r{-1, ""};
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::filesystem::remove(in);
  return r;
}

TEST(CleanTool, CleansStdinInChunks) {
  auto recs = recordings();
  ASSERT_FALSE(recs.empty());
  std::string all;
  for (auto& [name, data] : recs) all += data;
  for (const char* args : {"", "--chunk 7", "--chunk=1"}) {
    ToolRun r = runTool(args, all);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out, term::Clean(all)) << args;
  }
}

// The benchmark's limit reads the same chunks and cleans nothing: it counts the line feeds.
TEST(CleanTool, ScanCountsLineFeeds) {
  for (const char* args : {"--scan", "--scan --chunk 3"}) {
    ToolRun r = runTool(args, "a\x1b[1mb\nc\r\n\n" + std::string(5000, 'x') + "\n");
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out, "4\n") << args;
  }
}

TEST(CleanTool, RejectsBadChunkSize) {
  for (const char* args : {"--chunk 0", "--chunk x", "--chunk -3", "--size 4"}) {
    ToolRun r = runTool(args, "x");
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.out.find("usage: vesk-clean"), std::string::npos) << args << ": " << r.out;
  }
}

#endif

}  // namespace
