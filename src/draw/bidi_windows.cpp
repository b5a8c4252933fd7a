// Bidirectional levels on Windows: Uniscribe's itemiser, which runs the Unicode bidirectional
// algorithm over UTF-16, in a left-to-right paragraph; its levels are mapped back to characters.
#include <windows.h>
#include <usp10.h>

#include "draw/script.h"

void bidiLevels(std::span<const char32_t> text, std::vector<uint8_t>& levels) {
  levels.assign(text.size(), 0);
  if (text.empty()) return;
  static thread_local std::wstring units;
  static thread_local std::vector<uint32_t> owner;  // the character each UTF-16 unit belongs to
  static thread_local std::vector<SCRIPT_ITEM> items;
  units.clear();
  owner.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      units.push_back(wchar_t(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
      owner.push_back(uint32_t(i));
      owner.push_back(uint32_t(i));
    } else {
      units.push_back(wchar_t(c));
      owner.push_back(uint32_t(i));
    }
  }
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};  // uBidiLevel 0: a left-to-right paragraph
  int count = 0;
  items.resize(units.size() + 2);
  for (;;) {
    HRESULT hr = ScriptItemize(units.data(), int(units.size()), int(items.size()) - 1, &control,
                               &state, items.data(), &count);
    if (hr == E_OUTOFMEMORY && items.size() < units.size() * 4 + 16) {
      items.resize(items.size() * 2);
      continue;
    }
    if (FAILED(hr)) return;  // left to right, as before
    break;
  }
  // items[count] is the end marker ScriptItemize writes after the last item.
  for (int k = 0; k < count; ++k) {
    const int from = items[size_t(k)].iCharPos, to = items[size_t(k) + 1].iCharPos;
    for (int u = from; u < to && u < int(units.size()); ++u)
      levels[owner[size_t(u)]] = uint8_t(items[size_t(k)].a.s.uBidiLevel);
  }
}
