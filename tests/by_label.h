// Buttons, cards and rows found by the label they are drawn with, as a person (or a screen
// reader) finds them: what a screen offers, and a press of one, through Draw and Update as the
// frame loop runs them, so that moving a button does not turn a test's press into another's.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "screens/screens.h"

// The pressable area of the last frame under a point (window units), as a click there finds it;
// for tests of where things are rather than what they are called.
inline const hit* hitAt(const App& a, int64_t x, int64_t y) {
  for (const auto& h : a.hits)
    if (h.r.contains(x, y)) return &h;
  return nullptr;
}

// The labels of every pressable area of a frame drawn now, in drawing order (which is Tab's).
inline std::vector<std::string> offered(App& a) {
  Draw(a, 900, 580);
  std::vector<std::string> out;
  for (const hit& h : a.kit.nextHits) out.emplace_back(h.label);
  return out;
}

// Draws a frame, then ticks with the pointer going down in the middle of the one area labelled
// `label`. Fails, naming what the screen offers, when no area or more than one has that label.
inline testing::AssertionResult press(App& a, std::string_view label) {
  Draw(a, 900, 580);
  const hit* found = nullptr;
  std::string all;
  for (const hit& h : a.kit.nextHits) {
    all += all.empty() ? "" : ", ";
    all += h.label;
    if (h.label != label) continue;
    if (found) return testing::AssertionFailure() << "two areas are labelled \"" << label << "\"";
    found = &h;
  }
  if (!found) return testing::AssertionFailure() << "nothing labelled \"" << label << "\"; offered: " << all;
  // The device pixel whose window unit is the area's middle one, at any scale.
  shell::Input in;
  in.x = int(std::ceil(double((found->r.x0 + found->r.x1) / 2) * a.kit.k));
  in.y = int(std::ceil(double((found->r.y0 + found->r.y1) / 2) * a.kit.k));
  in.press = 1;
  a.Update(in);
  return testing::AssertionSuccess();
}
