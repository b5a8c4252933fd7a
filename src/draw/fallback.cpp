// The fallback cache: which system face draws a character the compiled-in faces lack, asked of
// the system once per block and face, so that a frame at rest asks nothing and allocates nothing.
#include <fmt/format.h>

#include "draw/script.h"

const FaceSource* Fallback::find(char32_t c, int kind) {
  const uint64_t block = key(uint32_t(c) >> 7, kind);
  if (auto it = blocks_.find(block); it != blocks_.end())
    for (const FaceSource* f : it->second)
      if (f->has(c)) return f;
  const uint64_t one = key(uint32_t(c), kind);
  if (none_.contains(one) || hopeless_.contains(block)) return nullptr;
  // A face that served this kind in another block often has c too (one CJK face has kana,
  // hanzi and hangul): asking the system costs far more than asking the faces.
  auto& served = served_.at(size_t(kind));
  for (const FaceSource* f : served)
    if (f->has(c)) {
      blocks_[block].push_back(f);
      return f;
    }
  for (const FontFile& file : systemFontsFor(c, kind)) {
    auto [it, added] = open_.try_emplace(fmt::format("{}#{}", file.path, file.index));
    if (added) {
      // A file that cannot be read or parsed is passed over for good; the next one may serve.
      if (auto src = FaceSource::open(file.path, file.index)) it->second = *src;
    }
    const FaceSource* f = it->second.get();
    if (f && f->has(c)) {
      blocks_[block].push_back(f);
      served.push_back(f);
      return f;
    }
  }
  // A text of many characters no font has (a hostile title, a binary line of output) would
  // otherwise ask the system about each: a block that has failed often is not asked again.
  none_.insert(one);
  if (++misses_[block] >= maxMisses) hopeless_.insert(block);
  return nullptr;
}
