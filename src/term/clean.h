// The console output cleaner: turns what a pseudo console draws (VT escape sequences, CR LF
// pairs) into plain text lines, whole or chunk by chunk. It knows nothing of processes.
// Deliberately free of base/error.h, so the fuzz target (built with an older clang) can compile it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// A cursor-forward count beyond this many columns gives this many spaces; the console is 250
// columns wide and never asks for more, so only hostile input reaches the cap.
inline constexpr long long maxCursorRight = 1024;

// A line longer than this many bytes takes no more backspaces: the console is 250 columns wide,
// so only a line that never ends (or hostile output) gets there, and the cleaner keeps no more of
// a line than this to redraw it.
inline constexpr size_t maxBackLine = 4096;

// Cleans a text known to be complete: cursor-forward becomes spaces, cursor-to-column-1 a line
// feed, every other escape sequence goes, CR LF becomes LF; a lone CR stays. Then backspace
// works as on a terminal: it moves back one character in the line (not before its start) and
// the next character overwrites the one there, so a spinner leaves its last frame.
std::string Clean(std::string_view text);
// The same as Clean, appended to out: the form for callers that reuse one buffer.
void CleanInto(std::string_view text, std::string& out);

// Backspace on the cleaned text of one stream, as a terminal takes it, given in pieces: it keeps
// the current line (up to maxBackLine bytes) as the caller has it, and where a backspace and what
// follows change text already given, gives the line again after a lone CR.
class Backspaces {
 public:
  // Gives the text with its backspaces applied, appended to out; a UTF-8 character cut at its
  // end is held for the next text.
  void apply(std::string_view text, std::string& out);
  // The same for the text's last piece, which ends it: nothing is held.
  void finish(std::string_view text, std::string& out);
  // When text needs nothing applied (it holds no backspace and the cursor is at the line's end),
  // notes it as given and says so: the caller passes it on unchanged.
  bool passes(std::string_view text);

 private:
  bool atEnd() const { return !indexed || at == starts.size(); }
  std::string_view afterHeld(std::string_view text);
  void run(std::string_view text, std::string& out);
  void append(std::string_view run, std::string& out);  // at the line's end
  void put(std::string_view ch, std::string& out);      // at the cursor
  void longer(std::string& out);
  void index();
  void give(std::string& out);
  void reset();

  std::string line;             // the current line as it stands, while no longer than maxBackLine
  std::vector<uint32_t> starts; // where its characters start, once a backspace needs them
  bool indexed = false;
  size_t at = 0;                // the cursor, in characters, while indexed
  size_t given = 0;             // how much of `line` the caller has
  bool changed = false;         // text the caller has was overwritten
  bool tooLong = false;         // the line passed maxBackLine: its text goes straight on
  std::string held;             // a character cut at the end of the last text
  std::string joined;           // held + the next text, reused
};

// Cleans one output stream that arrives in chunks of any size. Whatever the chunking, the joined
// outputs equal Clean of the whole stream, except that Flush drops an unfinished sequence or a
// CR at the very end, and a sequence still open 256 bytes after its ESC is given as text; and
// where a backspace reaches back into text already given, the line is given again after a lone
// CR (which the caller takes as starting the line again), so the lines shown are the same.
class Cleaner {
 public:
  // Gives the cleaned text of everything now safe to give; keeps the rest.
  std::string Clean(std::string_view chunk);
  void CleanInto(std::string_view chunk, std::string& out);
  // Ends the stream: gives the cleaned rest and forgets everything held.
  std::string Flush();
  void FlushInto(std::string& out);

  // The raw bytes held back so far (never more than 255).
  std::string_view held() const { return tail; }

 private:
  void cleanPiece(std::string_view piece, std::string& out);
  // Applies backspaces to what cleanPiece added to out from base on.
  void backspaces(std::string& out, size_t base);

  Backspaces back;
  std::string cleaned;  // a chunk's text before backspaces, reused between calls

  std::string tail;   // held-back raw end of the stream
  std::string joined; // tail + chunk, reused between calls
  // The cleaned text so far ended with a CR: it is given with the next output, or dropped
  // there when that output begins with LF (the pair was cut by a chunk boundary).
  bool cr = false;
};

// Where a stream that so far ends with s must be held back from (s.size() when nothing is).
size_t unfinished(std::string_view s);
// Whether the escape sequence at the start of e (which begins with ESC) is complete.
bool escapeEnds(std::string_view e);

}  // namespace term
