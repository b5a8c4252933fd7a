// Screen readers: what the frames tell (draw's Told) kept as a tree of owned nodes, compared
// with the last frame's so that a frame that tells the same costs one comparison, and served to
// the system's accessibility bus on a thread of its own (AT-SPI2 over D-Bus on Linux, UI
// Automation on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/draw.h"

namespace readers {

// One thing of a frame, owned: the server reads it after the frame's texts are gone.
struct Node {
  Role role = Role::label;
  std::string name;
  IRect r;
  int64_t hit = -1;
  bool enabled = true, checked = false, focused = false;
  double value = 0, max = 0;
  // The serial of the first tree that told this thing at this place: a reader's handle on it
  // stays good while texts, values and states change, and goes when the thing does.
  uint64_t born = 0;
};

// The tree a frame told: the window's title, then its things in drawing order, their rectangles
// in window units that are `scale` device pixels each. `serial` grows with every tree that
// differs from the last, so that a press asked of an older one is known.
struct Tree {
  uint64_t serial = 0;
  std::string title;
  double scale = 1;
  std::vector<Node> nodes;
};

// Whether a frame tells what `last` holds (own's copy of it): no allocation, one pass.
bool same(const Tree& last, std::string_view title, std::span<const Told> told, int64_t focus, double scale);
// The owned copy of a frame's told things, its texts made UTF-8 as the bus takes them.
Tree own(uint64_t serial, std::string_view title, std::span<const Told> told, int64_t focus, double scale);

// What the server asks of the UI thread, from its own thread: press or focus the clickable area
// `hit` of the tree `serial` (the same path as a click or Tab), or draw a frame now (a reader
// came and the frames are to tell from now on).
struct Asks {
  std::function<void(uint64_t serial, int64_t hit)> press;
  std::function<void(uint64_t serial, int64_t hit)> focus;
  std::function<void()> wake;
};

class Server {
 public:
  // Serves `appName`'s window (titled `title` until a frame tells another) to the system's
  // accessibility bus, which it joins on a thread of its own: start never waits. `window` is the
  // system's handle of it where readers find a window by its handle (Window::nativeHandle: the
  // HWND on Windows), and the server must go before the window does. Null on a system this is
  // not built for. A session without such a bus costs one line in the log and a server that
  // never listens: the window works without it.
  static std::unique_ptr<Server> start(std::string appName, std::string title, Asks asks, uintptr_t window);
  virtual ~Server() = default;

  // A reader asked something: the frames are to tell. Any thread.
  virtual bool listening() const = 0;
  // After each frame drawn while listening (UI thread): a tree that differs from the last is
  // handed to the server, which tells the readers what changed. `scale` is the window's device
  // pixels per unit.
  void frame(std::string_view title, std::span<const Told> told, int64_t focus, double scale);
  // The serial of the last tree handed over (UI thread).
  uint64_t serial() const { return last_.serial; }

 protected:
  virtual void publish(std::shared_ptr<const Tree> t) = 0;

 private:
  Tree last_;
};

}  // namespace readers
