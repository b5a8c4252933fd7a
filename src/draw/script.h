// What text in any script needs from the system: font files that may hold a character the
// compiled-in faces lack, and the bidirectional levels of a line. One file per system
// (fonts_*.cpp, bidi_*.cpp); the drawing kit's own header, not the room's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "draw/face.h"

struct FontFile {
  std::string path;
  unsigned index = 0;  // the face within a collection
};

// The system's font files that may draw c for a text of kind (regular, bold or mono), best
// first. Asking may be slow (the caller keeps the answer); an empty list when there are none.
std::vector<FontFile> systemFontsFor(char32_t c, int kind);

// The embedding level of each character of a line in a left-to-right paragraph, as the Unicode
// bidirectional algorithm sets them (odd: right to left). levels gets text.size() entries.
void bidiLevels(std::span<const char32_t> text, std::vector<uint8_t>& levels);

// The faces found for characters, kept for the canvas's life: by character block, so that the
// next character of a block a face served is tried there first, then the other faces found for
// the kind; and the characters no system font has, so that the system is asked about each once.
class Fallback {
 public:
  // A system face that has c, or null.
  const FaceSource* find(char32_t c, int kind);

 private:
  static uint64_t key(uint32_t n, int kind) { return uint64_t(kind) << 32 | n; }
  std::unordered_map<uint64_t, std::vector<const FaceSource*>> blocks_;
  std::unordered_set<uint64_t> none_;
  static constexpr int maxMisses = 8;  // per block, then the whole block is taken as drawn by none
  std::unordered_map<uint64_t, int> misses_;
  std::unordered_set<uint64_t> hopeless_;
  std::array<std::vector<const FaceSource*>, 3> served_;  // by kind, in the order found
  std::unordered_map<std::string, std::shared_ptr<const FaceSource>> open_;  // path#index; null: unusable
};
