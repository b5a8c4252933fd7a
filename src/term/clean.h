// The console output cleaner: turns what a pseudo console draws (VT escape sequences, CR LF
// pairs) into plain text lines, whole or chunk by chunk. It knows nothing of processes.
// Deliberately free of base/error.h, so the fuzz target (built with an older clang) can compile it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term {

// A cursor-forward count beyond this many columns gives this many spaces; the console is 250
// columns wide and never asks for more, so only hostile input reaches the cap.
inline constexpr long long maxCursorRight = 1024;

// Cleans a text known to be complete: cursor-forward becomes spaces, cursor-to-column-1 a line
// feed, every other escape sequence goes, CR LF becomes LF; a lone CR stays.
std::string Clean(std::string_view text);
// The same as Clean, appended to out: the form for callers that reuse one buffer.
void CleanInto(std::string_view text, std::string& out);

// Cleans one output stream that arrives in chunks of any size. Whatever the chunking, the joined
// outputs equal Clean of the whole stream, except that Flush drops an unfinished sequence or a
// CR at the very end, and a sequence still open 256 bytes after its ESC is given as text.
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
