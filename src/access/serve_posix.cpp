// Screen readers on Linux: the window's tree served over AT-SPI2 on the accessibility bus that
// the session names (org.a11y.Bus), registered with the desktop's registry, answered on a thread
// of its own, and the events a reader follows: focus, states, and the status lines announced.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "access/access.h"
#include "access/announce.h"
#include "base/log.h"
#include "platform/bus.h"

namespace readers {

namespace {

using clock = std::chrono::steady_clock;

constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* framePath = "/org/a11y/atspi/accessible/frame";
// A thing's path is this prefix and its place in the tree, so the third thing is ".../n2". The
// path follows the place, not the thing: after a new tree the same path may name something else.
constexpr const char* nodePrefix = "/org/a11y/atspi/accessible/n";
constexpr const char* ifAccessible = "org.a11y.atspi.Accessible";
constexpr const char* ifApplication = "org.a11y.atspi.Application";
constexpr const char* ifComponent = "org.a11y.atspi.Component";
constexpr const char* ifAction = "org.a11y.atspi.Action";
constexpr const char* ifText = "org.a11y.atspi.Text";
constexpr const char* ifValue = "org.a11y.atspi.Value";
constexpr const char* ifProps = "org.freedesktop.DBus.Properties";
constexpr const char* evObject = "org.a11y.atspi.Event.Object";

// AT-SPI's role and state numbers (AtspiRole, AtspiStateType).
enum : uint32_t {
  // These numbers go over the bus as they are, in the answers to GetRole, so they must stay the
  // protocol's.
  roleCheckBox = 7, roleFrame = 23, roleLabel = 29, roleProgressBar = 42, rolePushButton = 43,
  rolePageTab = 37, roleStatusBar = 54, roleApplication = 75, roleHeading = 83
};
enum : uint32_t {
  // Bit positions, not masks: States::set turns them into a word and a bit. Those from 32 up land
  // in the second word.
  stActive = 1, stChecked = 4, stEnabled = 8, stFocusable = 11, stFocused = 12, stResizable = 21,
  stSelectable = 22, stSelected = 23, stSensitive = 24, stShowing = 25, stVisible = 30,
  stCheckable = 41, stReadOnly = 43
};

// Which object a path names: the application, its window, or the frame's thing n.
struct Obj {
  // n has a meaning for node alone. A none must be turned away before the object is used, since
  // roleOfObj and nameOf take whatever is not root or frame for a node.
  enum Kind { none, root, frame, node } kind = none;
  size_t n = 0;
};

// The path comes from another program, and may be one kept from an older tree, so the result is
// checked against the tree given: a node returned here is a valid index into t.nodes and stays so
// as long as that tree is the one used.
Obj objectOf(const char* path, const Tree& t) {
  if (!path) return {};
  if (std::strcmp(path, rootPath) == 0) return {Obj::root};
  if (std::strcmp(path, framePath) == 0) return {Obj::frame};
  const size_t pre = std::strlen(nodePrefix);
  if (std::strncmp(path, nodePrefix, pre) != 0 || !path[pre]) return {};
  size_t n = 0;
  for (const char* p = path + pre; *p; ++p) {
    // The size test comes before the next digit is added, so a long number cannot overflow. With
    // 12 things, "n999" grows to 9 and 99 and is refused at the third digit; "n15" passes the loop
    // and is refused by the check after it.
    if (*p < '0' || *p > '9' || n > t.nodes.size()) return {};
    n = n * 10 + size_t(*p - '0');
  }
  if (n >= t.nodes.size()) return {};
  return {Obj::node, n};
}

std::string nodePath(size_t n) { return nodePrefix + std::to_string(n); }

uint32_t roleOf(Role r) {
  switch (r) {
    case Role::heading: return roleHeading;
    case Role::status: return roleStatusBar;
    case Role::button: return rolePushButton;
    case Role::toggle: return roleCheckBox;
    case Role::tab: return rolePageTab;
    case Role::progress: return roleProgressBar;
    default: return roleLabel;
  }
}

const char* roleName(uint32_t r) {
  switch (r) {
    case roleApplication: return "application";
    case roleFrame: return "frame";
    case roleHeading: return "heading";
    case roleStatusBar: return "status bar";
    case rolePushButton: return "push button";
    case roleCheckBox: return "check box";
    case rolePageTab: return "page tab";
    case roleProgressBar: return "progress bar";
    default: return "label";
  }
}

// Decides together what a thing offers: the Action interface, the focusable state and whether
// GrabFocus can work. Whether it can be pressed right now is a further matter of enabled and hit.
bool pressable(const Node& n) { return n.role == Role::button || n.role == Role::toggle || n.role == Role::tab; }
// The things whose name is served as a text through the Text interface. A progress bar is in
// neither group: it has the Value interface, and its name is that interface's Text property.
bool texty(const Node& n) { return n.role == Role::label || n.role == Role::heading || n.role == Role::status; }

struct States {
  uint32_t w[2] = {0, 0};
  // State 12 sets bit 12 of the first word; state 41 sets bit 9 of the second. Two words hold
  // states 0 to 63, so a number of 64 or more would write past the array.
  void set(uint32_t s) { w[s / 32] |= 1u << (s % 32); }
};

// The states a reader gets when it asks. take sends the changes of the same states as events, so a
// state added here that can change needs its event there too, or a reader that follows events
// keeps the old one.
States statesOf(const Node& n) {
  States s;
  s.set(stVisible);
  s.set(stShowing);
  if (n.enabled) {
    s.set(stEnabled);
    s.set(stSensitive);
  }
  if (pressable(n) && n.enabled) s.set(stFocusable);
  if (n.focused) s.set(stFocused);
  if (n.role == Role::toggle) {
    s.set(stCheckable);
    if (n.checked) s.set(stChecked);
  }
  // The same field, checked, is told as selected for a tab and as checked for a toggle; take makes
  // the same choice when it changes.
  if (n.role == Role::tab) {
    s.set(stSelectable);
    if (n.checked) s.set(stSelected);
  }
  if (texty(n)) s.set(stReadOnly);
  return s;
}

// ---- writing replies ----

void appendString(DBusMessageIter& it, const std::string& s) {
  // For strings libdbus takes the address of the pointer, not the pointer itself, and copies the
  // characters into the message.
  const char* p = s.c_str();
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &p);
}

// An object reference as AT-SPI writes it, "(so)": the bus name of the program that owns the
// object, then the object's path there. An empty bus name with the null path stands for no object.
void appendRef(DBusMessageIter& it, const std::string& bus, const std::string& path) {
  DBusMessageIter st;
  const char* b = bus.c_str();
  const char* p = path.c_str();
  dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &st);
  dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &b);
  dbus_message_iter_append_basic(&st, DBUS_TYPE_OBJECT_PATH, &p);
  dbus_message_iter_close_container(&it, &st);
}

template <class T>
void appendBasic(DBusMessageIter& it, int type, T v) {
  // libdbus reads as many bytes as `type` says from the address it gets, so T must be the matching
  // C type: a DBUS_TYPE_BOOLEAN needs the four-byte dbus_bool_t, not a bool. That is why callers
  // name T or convert the value first.
  dbus_message_iter_append_basic(&it, type, &v);
}

// A variant holding one value that `put` appends.
template <class F>
void appendVariant(DBusMessageIter& it, const char* sig, F&& put) {
  // `sig` is fixed before the value is there, so `put` must append exactly one value of that
  // signature.
  DBusMessageIter var;
  dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, sig, &var);
  put(var);
  dbus_message_iter_close_container(&it, &var);
}

void appendEmptyDict(DBusMessageIter& it, const char* sig) {
  DBusMessageIter d;
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, sig, &d);
  dbus_message_iter_close_container(&it, &d);
}

// The part of s between character offsets start and end (end -1: to its end), in code points.
std::string slice(const std::string& s, int32_t start, int32_t end) {
  // A negative start or an end before the start gives an empty text; an end of any negative value
  // means up to the end. An end beyond the text is cut to it, as e starts out as the size.
  if (start < 0 || (end >= 0 && end < start)) return {};
  size_t b = s.size(), e = s.size();
  int32_t i = 0;
  // Runs one step past the last byte, so that an offset equal to the length finds its place too.
  // For "añb" (4 bytes) and offsets 1 to 2, character 1 starts at byte 1 and character 2 at byte
  // 3, which gives the two bytes of "ñ".
  for (size_t at = 0; at <= s.size(); ++at) {
    if (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) continue;
    if (i == start) b = at;
    if (end >= 0 && i == end) {
      e = at;
      break;
    }
    ++i;
  }
  return b < e ? s.substr(b, e - b) : std::string();
}

int32_t charCount(const std::string& s) {
  int32_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character:
  // "añ" has three bytes and gives 2. slice and pieces skip the same bytes, so the offsets of all
  // three agree.
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

constexpr const char* busService = "org.a11y.Bus";

// The session bus's name for the owner of org.a11y.Bus now; empty when it has none.
std::string busOwner(bus::Connection& session) {
  bus::Message m = bus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
  const char* name = busService;
  if (!m || !dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return {};
  auto r = session.call(m.get(), 3000);
  const char* owner = nullptr;
  if (!r || !dbus_message_get_args(r->get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) || !owner) return {};
  // The name points into the reply; the string returned copies it before r frees the message.
  return owner;
}

// Where a text's pieces of one kind begin, in characters, from 0 to its length: each character
// (AT-SPI's boundary 0), words from their starts (1) or their ends (2), and else the whole text,
// which is one line of the frame (sentences, lines and paragraphs alike).
std::vector<int32_t> pieces(const std::string& s, uint32_t boundary) {
  // The result holds borders, so n pieces need n + 1 numbers, and pieceAt reads a piece as two
  // neighbours. For "ab cd": kind 1 gives 0, 3, 5 (the blank belongs to the word before it), kind
  // 2 gives 0, 2, 5, and kind 3 gives 0, 5. An empty text gives the lone 0, which is no piece.
  std::vector<int32_t> b{0};
  int32_t i = 0;
  bool wasBlank = true;
  for (unsigned char c : s) {
    if ((c & 0xc0) == 0x80) continue;
    const bool blank = c == ' ' || c == '\t';
    const bool starts = boundary == 0 || (boundary == 1 && wasBlank && !blank) || (boundary == 2 && !wasBlank && blank);
    // Offset 0 is in the list from the start; without the test for i a text that begins with a
    // letter would get it twice and so an empty first piece.
    if (i > 0 && starts) b.push_back(i);
    wasBlank = blank;
    ++i;
  }
  if (i > 0) b.push_back(i);
  return b;
}

// The piece of `b` at character offset `at` (`step` 0), or the one before (-1) or after (1):
// [start, end), or {0, 0} when there is none. The end of the text is in its last piece.
std::pair<int32_t, int32_t> pieceAt(const std::vector<int32_t>& b, int32_t at, int step) {
  // Fewer than two borders means an empty text. An offset equal to the length is still taken, as a
  // caret may stand there.
  if (b.size() < 2 || at < 0 || at > b.back()) return {0, 0};
  size_t k = 0;
  while (k + 2 < b.size() && b[k + 1] <= at) ++k;
  // Signed, so that the piece before the first becomes -1 and not a huge index. With borders 0, 3,
  // 5 and offset 4, k is 1: step -1 gives [0, 3), and step 1 finds nothing and gives {0, 0}.
  const int64_t j = int64_t(k) + step;
  if (j < 0 || size_t(j) + 1 >= b.size()) return {0, 0};
  return {b[size_t(j)], b[size_t(j) + 1]};
}

// The accessibility bus's address, which the session's org.a11y.Bus service knows. `owner` is
// set to the service's name on the session bus when there is one, even when it does not answer.
Result<std::string> accessibilityAddress(std::string& owner) {
  auto session = bus::Connection::session();
  if (!session) return fail(std::move(session.error()));
  bus::Message m = bus::methodCall(busService, "/org/a11y/bus", busService, "GetAddress");
  auto r = session->call(m.get(), 3000);
  if (!r) {
    // The call failed, so there is no reply to take the sender from. The bus itself is asked who
    // owns the name, so that awaitBus can tell this owner, which has just failed, from a new one.
    owner = busOwner(*session);
    return fail(std::move(r.error()));
  }
  if (const char* sender = dbus_message_get_sender(r->get())) owner = sender;
  const char* address = nullptr;
  if (!dbus_message_get_args(r->get(), nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) || !address || !*address)
    return fail(Error("GetAddress: no address"));
  return std::string(address);
}

// The registry's Embed of the application, whose answer names the desktop it hangs under.
constexpr const char* registryName = "org.a11y.atspi.Registry";

// The reference given is the application's root object, from which the registry's clients walk
// down to the window. Null when the message could not be made; both callers test for it.
bus::Message embedCall(const std::string& me) {
  bus::Message m = bus::methodCall(registryName, rootPath, "org.a11y.atspi.Socket", "Embed");
  if (!m) return m;
  DBusMessageIter it;
  dbus_message_iter_init_append(m.get(), &it);
  appendRef(it, me, rootPath);
  return m;
}

struct Desktop {
  // Used as the root's parent. The defaults stand when the registry's answer does not have the
  // expected form: the usual root path and an empty bus name.
  std::string bus, path = rootPath;
};

Desktop desktopOf(DBusMessage* answer) {
  Desktop d;
  DBusMessageIter ri, st;
  // The type is tested before each read, because libdbus requires that a value be read as what it
  // is. A reply of another form leaves the defaults in d.
  if (dbus_message_iter_init(answer, &ri) && dbus_message_iter_get_arg_type(&ri) == DBUS_TYPE_STRUCT) {
    dbus_message_iter_recurse(&ri, &st);
    const char* s = nullptr;
    if (dbus_message_iter_get_arg_type(&st) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&st, &s);
    if (s) d.bus = s;
    if (dbus_message_iter_next(&st) && dbus_message_iter_get_arg_type(&st) == DBUS_TYPE_OBJECT_PATH) {
      dbus_message_iter_get_basic(&st, &s);
      if (s) d.path = s;
    }
  }
  return d;
}

// The application on the accessibility bus, embedded under the registry's desktop.
struct Joined {
  bus::Connection conn;
  std::string registry;
  Desktop desktop;
};

// `owner` as accessibilityAddress sets it.
Result<Joined> join(std::string& owner) {
  // The steps depend on each other: the session bus knows the address, the connection made to it
  // has a unique name, and Embed must carry that name. Runs on the server's thread, as its calls
  // wait for answers.
  auto address = accessibilityAddress(owner);
  if (!address) return fail(wrap("no accessibility bus", std::move(address.error())));
  auto conn = bus::Connection::open(*address);
  if (!conn) return fail(std::move(conn.error()));
  bus::Message m = embedCall(conn->uniqueName());
  if (!m) return fail(Error("Embed: out of memory"));
  auto r = conn->call(m.get(), 2000);
  if (!r) return fail(std::move(r.error()));
  Joined j{std::move(*conn), "", desktopOf(r->get())};
  // The sender is the registry's unique bus name, not the well-known one the call was sent to.
  // Calls that come in carry unique names, so this is the one that came can compare with.
  if (const char* sender = dbus_message_get_sender(r->get())) j.registry = sender;
  return j;
}

class AtspiServer final : public Server {
 public:
  // The bus is joined on the server's thread: the window never waits for it.
  AtspiServer(std::string appName, std::string title, Asks asks)
      : tree_(std::make_shared<const Tree>(Tree{.serial = 0, .title = std::move(title), .nodes = {}})),
        appName_(std::move(appName)),
        asks_(std::move(asks)),
        wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the body, when all members exist: stop_, mu_ and others the thread uses are
    // declared after thread_, so a thread started from the initialiser list could run before they
    // were made.
    thread_ = startThread([this] {
      // The owner of org.a11y.Bus whose bus was joined or failed: only another one is news.
      std::string owner;
      for (;;) {
        // Cleared for each try: if join fails before it learns the owner, an old name must not
        // stay, as awaitBus would pass over that owner. With an empty name awaitBus accepts
        // whichever owner is there.
        owner.clear();
        if (auto joined = join(owner)) {
          serveOn(std::move(*joined));
          if (stop_) return;
          note("screen readers: the accessibility bus closed");
        } else {
          note("screen readers: {}", joined.error().text());
        }
        // A reader that starts asks the session for an accessibility bus, and gets a new one.
        if (!awaitBus(owner)) return;
      }
    });
  }

  ~AtspiServer() override {
    // The order matters. stop_ is set before the poke, so the woken thread sees it; the thread is
    // joined before the descriptor is closed, as it may still be polling it. A call to the bus
    // that is under way is waited for.
    stop_ = true;
    poke();
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  // Relaxed is enough: the flag carries no other data with it. The trees themselves pass under
  // mu_.
  bool listening() const override { return listening_.load(std::memory_order_relaxed); }

 protected:
  void publish(std::shared_ptr<const Tree> t) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      // One slot, not a queue: a tree the server has not yet taken is replaced. Nothing is lost by
      // it, since take compares the newest tree with the last one it took, not with the one drawn
      // just before.
      incoming_ = std::move(t);
    }
    poke();
  }

 private:
  // The server thread's own; the window's title is known before its first frame tells.
  std::shared_ptr<const Tree> tree_;
  std::string appName_;
  // Called from the server's thread, so what they do must reach the UI thread by its own means.
  Asks asks_;
  std::optional<bus::Connection> conn_;  // the server thread's, once joined
  std::string registry_, me_;
  Desktop desktop_;
  dbus_uint32_t embedAsked_ = 0;  // the serial of an Embed sent again, whose answer is awaited
  int wakeFd_;
  std::thread thread_;
  // The two flags cross threads in opposite directions: stop_ is set by the thread that destroys
  // the server, and listening_ by the server's thread for the UI thread to read.
  std::atomic<bool> stop_{false}, listening_{false};
  std::mutex mu_;
  std::shared_ptr<const Tree> incoming_;  // under mu_
  int32_t appId_ = 0;
  Announcer said_;  // the status lines' announcements
  std::set<std::string> readers_;   // the bus names of the clients that asked: while any is
                                    // there, the frames tell

  void serveOn(Joined joined) {
    // What follows belongs to one bus connection: the names of the readers, our own name, the
    // number from the registry and the serial awaited mean nothing on another bus, so all are set
    // anew.
    conn_.reset();
    conn_.emplace(std::move(joined.conn));
    registry_ = std::move(joined.registry);
    desktop_ = std::move(joined.desktop);
    me_ = conn_->uniqueName();
    readers_.clear();
    appId_ = 0;
    embedAsked_ = 0;
    // Every name's going, watched from the start: a reader that asks once and quits at once
    // is gone before a rule made for its name alone would be in place (and a bus keeps only
    // so many rules of one connection). The registry's coming back is one of them.
    if (auto watched = conn_->addMatch("type='signal',sender='" DBUS_SERVICE_DBUS "',interface='" DBUS_INTERFACE_DBUS
                                       "',member='NameOwnerChanged'");
        !watched) {
      // Without the rule a reader's going would not be seen and the frames would tell for good, so
      // this bus is given up.
      note("screen readers: {}", watched.error().text());
      return;
    }
    serve();
    // A bus that went away has no readers left on it.
    listening_ = false;
    conn_.reset();
  }

  // Waits until the session's org.a11y.Bus has an owner other than `before` (true), or the
  // server stops or the session bus is not there (false).
  bool awaitBus(const std::string& before) {
    // A connection of its own to the session bus, closed on return: the accessibility bus is
    // another bus and does not tell who owns names here.
    auto session = bus::Connection::session();
    if (!session || !session->addMatch("type='signal',sender='" DBUS_SERVICE_DBUS "',interface='" DBUS_INTERFACE_DBUS
                                       "',member='NameOwnerChanged',arg0='org.a11y.Bus'"))
      return false;
    DBusConnection* c = session->raw();
    // One may have come before the rule was in.
    if (const std::string now = busOwner(*session); !now.empty() && now != before) return true;
    int fd = -1;
    if (!dbus_connection_get_unix_fd(c, &fd)) return false;
    while (!stop_) {
      dbus_connection_read_write(c, 0);
      while (DBusMessage* raw = dbus_connection_pop_message(c)) {
        bus::Message m(raw);
        const char *name = nullptr, *from = nullptr, *to = nullptr;
        // The signal carries the name, its old owner and its new one. An empty new owner means
        // that the service went away, which is not yet a bus to join; the wait goes on until one
        // with another name than `before` takes it.
        if (dbus_message_is_signal(raw, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
            dbus_message_get_args(raw, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &from, DBUS_TYPE_STRING,
                                  &to, DBUS_TYPE_INVALID) &&
            *to && before != to)
          return true;
      }
      if (!dbus_connection_get_is_connected(c)) return false;
      // libdbus may hold messages it has already read from the socket. poll would not see them and
      // could sleep with work at hand, so the loop goes round again first.
      if (dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS) continue;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents & POLLIN) {
        // The read sets the eventfd's counter back to 0. Left as it is, it would keep the
        // descriptor readable and poll would return at once each time.
        uint64_t n;
        (void)!read(wakeFd_, &n, sizeof n);
      }
    }
    return false;
  }

  // Wakes the server's thread out of poll, from another thread. The eventfd adds up what is
  // written, so several pokes before the thread gets to run make one wake-up; the thread then
  // looks at stop_ and incoming_ for the reason.
  void poke() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
  }

  // The loop of one joined bus, until it closes or the server stops. Each round answers what has
  // come in from the tree at hand, then takes a newer tree and sends its events, then the
  // announcements due, and sleeps until the bus, a poke or the next announcement wakes it.
  void serve() {
    DBusConnection* c = conn_->raw();
    int fd = -1;
    if (!dbus_connection_get_unix_fd(c, &fd)) return;
    while (!stop_) {
      // With a timeout of 0 this reads and writes what it can and does not wait; the waiting is
      // left to poll, which can watch wakeFd_ as well.
      dbus_connection_read_write(c, 0);
      while (DBusMessage* raw = dbus_connection_pop_message(c)) {
        bus::Message m(raw);
        if (dbus_message_get_type(raw) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(raw);
        if (dbus_message_is_signal(raw, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) ownerChanged(raw);
        // The test for 0 comes first because a message that answers nothing has the reply serial
        // 0, which would otherwise match when no Embed is awaited.
        if (embedAsked_ && dbus_message_get_reply_serial(raw) == embedAsked_ &&
            dbus_message_get_type(raw) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
          embedAsked_ = 0;
          desktop_ = desktopOf(raw);
        }
      }
      if (!dbus_connection_get_is_connected(c)) return;
      // Before announce, which names the lines by their place: the paths it sends must fit the
      // tree that questions are answered from.
      take();
      const int wait = announce();
      // Replies and events have only been queued so far. poll waits for input alone, so anything
      // still unsent could stay behind while the thread sleeps.
      dbus_connection_flush(c);
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      // Asked after the flush, which may itself read messages in while it writes.
      if (dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS) continue;
      // `wait` is -1 when no announcement is held back, and poll then sleeps without a limit;
      // otherwise it ends in time for the next line.
      if (poll(fds, 2, wait) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        uint64_t n;
        (void)!read(wakeFd_, &n, sizeof n);
      }
    }
  }

  // ---- who listens ----

  // A client asked something. The registry's own questions are not a reader's, nor are the
  // answers a reader gets to the events it asked for.
  void came(const std::string& sender) {
    if (sender == registry_ || sender == me_ || readers_.count(sender)) return;
    readers_.insert(sender);
    // exchange gives the old value, so the first reader alone causes the wake. It is needed
    // because a window at rest may draw nothing for long, and without a frame the new reader would
    // find no things.
    if (!listening_.exchange(true)) {
      note("screen readers: a reader came ({})", sender);
      if (asks_.wake) asks_.wake();
    }
  }

  void ownerChanged(DBusMessage* m) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before, DBUS_TYPE_STRING,
                               &after, DBUS_TYPE_INVALID))
      return;
    // The well-known name with a new owner; when the registry just goes, `after` is empty and the
    // code below finds no such reader to erase.
    if (*after && std::strcmp(name, registryName) == 0) {
      // A registry started again knows no application: it is told of this one, as at the start.
      registry_ = after;
      // Sent without waiting, since this runs inside the loop that answers others. serve knows the
      // reply by the serial kept here and takes the desktop from it.
      if (bus::Message e = embedCall(me_)) dbus_connection_send(conn_->raw(), e.get(), &embedAsked_);
      return;
    }
    // A connection that closes is told as its unique name with no new owner. erase gives 0 for
    // names that were not readers, so the rest runs just when a counted reader left.
    if (*after || !readers_.erase(name)) return;
    if (readers_.empty()) {
      listening_ = false;
      note("screen readers: the last reader left");
    }
  }

  // ---- events ----

  void signal(const std::string& path, const char* iface, const char* member, const char* detail, int32_t d1,
              int32_t d2, const std::function<void(DBusMessageIter&)>& any, const char* anySig) {
    // Events share one body: a detail text, two numbers, a variant whose meaning depends on the
    // event, and a dictionary left empty here. The message is queued, and serve flushes it; if it
    // cannot be made, the event is dropped.
    bus::Message m(dbus_message_new_signal(path.c_str(), iface, member));
    if (!m) return;
    DBusMessageIter it;
    dbus_message_iter_init_append(m.get(), &it);
    appendString(it, detail);
    appendBasic<int32_t>(it, DBUS_TYPE_INT32, d1);
    appendBasic<int32_t>(it, DBUS_TYPE_INT32, d2);
    appendVariant(it, anySig, any);
    appendEmptyDict(it, "{sv}");
    dbus_connection_send(conn_->raw(), m.get(), nullptr);
  }

  void stateChanged(size_t n, const char* state, bool on) {
    signal(nodePath(n), evObject, "StateChanged", state, on, 0,
           [](DBusMessageIter& v) { appendBasic<int32_t>(v, DBUS_TYPE_INT32, 0); }, "i");
  }

  // A new tree from the UI thread: what changed is told, the rest is read when asked.
  void take() {
    std::shared_ptr<const Tree> next;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Moving leaves incoming_ null, so a round woken by something else finds nothing new. The
      // lock is held for the move alone, and the UI thread does not wait while events are sent.
      next = std::move(incoming_);
    }
    if (!next) return;
    // tree_ is replaced before the first event goes out, so a reader that asks back gets the new
    // frame. `old` keeps the former tree alive for the comparison.
    const std::shared_ptr<const Tree> old = std::exchange(tree_, next);
    const Tree& t = *next;
    if (old->title != t.title)
      signal(framePath, evObject, "PropertyChange", "accessible-name", 0, 0,
             [&](DBusMessageIter& v) { appendString(v, t.title); }, "s");
    if (old->nodes.size() != t.nodes.size()) {
      // The frame's children are another list: readers read them again.
      for (size_t i = t.nodes.size(); i < old->nodes.size(); ++i)
        signal(framePath, evObject, "ChildrenChanged", "remove", int32_t(i), 0,
               [&](DBusMessageIter& v) { appendRef(v, me_, nodePath(i)); }, "(so)");
      // From 3 things to 5, places 3 and 4 are told as added. Places 0 to 2 are left to the
      // comparison below.
      for (size_t i = old->nodes.size(); i < t.nodes.size(); ++i)
        signal(framePath, evObject, "ChildrenChanged", "add", int32_t(i), 0,
               [&](DBusMessageIter& v) { appendRef(v, me_, nodePath(i)); }, "(so)");
    }
    for (size_t i = 0; i < t.nodes.size(); ++i) {
      const Node& n = t.nodes[i];
      // Things are compared by place and role. Where the place is new or holds another role, o is
      // null and just a focus on it is told.
      const Node* o = i < old->nodes.size() && old->nodes[i].role == n.role ? &old->nodes[i] : nullptr;
      if (o && o->name != n.name)
        signal(nodePath(i), evObject, "PropertyChange", "accessible-name", 0, 0,
               [&](DBusMessageIter& v) { appendString(v, n.name); }, "s");
      // statesOf sets both states from the same field, so both change together.
      if (o && o->enabled != n.enabled) {
        stateChanged(i, "enabled", n.enabled);
        stateChanged(i, "sensitive", n.enabled);
      }
      if (o && o->checked != n.checked) stateChanged(i, n.role == Role::tab ? "selected" : "checked", n.checked);
      // A focused thing whose name changed is told as focused again, though its state is the same:
      // to a reader it may well be another thing, as when a new screen has its button at the same
      // place. Both the state event and the Focus event are sent.
      if (n.focused && (!o || !o->focused || o->name != n.name)) {
        stateChanged(i, "focused", true);
        signal(nodePath(i), "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0,
               [](DBusMessageIter& v) { appendBasic<int32_t>(v, DBUS_TYPE_INT32, 0); }, "i");
      }
      // The events go in the order of places: a focus that moves from 2 to 5 is told as lost and
      // then gained, and one that moves from 5 to 2 as gained first.
      if (o && o->focused && !n.focused) stateChanged(i, "focused", false);
      if (n.role == Role::progress && o && o->value != n.value)
        signal(nodePath(i), evObject, "PropertyChange", "accessible-value", 0, 0,
               [&](DBusMessageIter& v) { appendBasic<double>(v, DBUS_TYPE_DOUBLE, n.value); }, "d");
    }
    said_.take(t);
  }

  // Announces the status lines that are due, politely. The milliseconds to the next one due, or -1.
  int announce() {
    int wait = -1;
    // due is called once, before the first turn, and sets `wait` as it collects the lines; the
    // path is made from the place it gives with each text.
    for (const auto& [i, text] : said_.due(clock::now(), wait))
      signal(nodePath(i), evObject, "Announcement", "", 1 /* polite */, 0,
             [&](DBusMessageIter& v) { appendString(v, text); }, "s");
    return wait;
  }

  // ---- answering ----

  void reply(DBusMessage* call, const std::function<void(DBusMessageIter&)>& put) {
    bus::Message r(dbus_message_new_method_return(call));
    if (!r) return;
    DBusMessageIter it;
    dbus_message_iter_init_append(r.get(), &it);
    // `put` runs here, before reply returns, so the callers' lambdas may hold their locals by
    // reference.
    put(it);
    dbus_connection_send(conn_->raw(), r.get(), nullptr);
  }

  void error(DBusMessage* call, const char* name, const char* text) {
    bus::Message r(dbus_message_new_error(call, name, text));
    if (r) dbus_connection_send(conn_->raw(), r.get(), nullptr);
  }

  // Needs an o that is not none and comes from the present tree_, as the last branch indexes the
  // nodes unchecked. answer sees to both.
  uint32_t roleOfObj(const Obj& o) const {
    return o.kind == Obj::root ? roleApplication : o.kind == Obj::frame ? roleFrame : roleOf(tree_->nodes[o.n].role);
  }

  std::string nameOf(const Obj& o) const {
    return o.kind == Obj::root ? appName_ : o.kind == Obj::frame ? tree_->title : tree_->nodes[o.n].name;
  }

  // The one place that says what an object offers. GetInterfaces lists it, and has tests calls and
  // properties against it, so an interface added here is announced and let through at once and
  // must be handled in answer.
  std::vector<const char*> interfacesOf(const Obj& o) const {
    std::vector<const char*> out{ifAccessible};
    if (o.kind == Obj::root) {
      out.push_back(ifApplication);
      return out;
    }
    out.push_back(ifComponent);
    if (o.kind == Obj::node) {
      const Node& n = tree_->nodes[o.n];
      if (pressable(n)) out.push_back(ifAction);
      if (texty(n)) out.push_back(ifText);
      if (n.role == Role::progress) out.push_back(ifValue);
    }
    return out;
  }

  bool has(const Obj& o, const char* iface) const {
    for (const char* i : interfacesOf(o))
      if (std::strcmp(i, iface) == 0) return true;
    // Properties is accepted on each object though GetInterfaces does not name it.
    return std::strcmp(iface, ifProps) == 0;
  }

  IRect extentsOf(const Obj& o) const {
    if (o.kind == Obj::node) return tree_->nodes[o.n].r;
    return {};
  }

  // A property's value as a variant; false when the object has no such property.
  bool property(const Obj& o, const std::string& iface, const std::string& name, DBusMessageIter& it) {
    // Where this returns false nothing has been appended to `it`, so the caller may go on to
    // another name or drop the message.
    const Tree& t = *tree_;
    if (iface == ifAccessible) {
      if (name == "Name") {
        appendVariant(it, "s", [&](DBusMessageIter& v) { appendString(v, nameOf(o)); });
      } else if (name == "Description" || name == "Locale" || name == "AccessibleId") {
        appendVariant(it, "s", [&](DBusMessageIter& v) { appendString(v, ""); });
      } else if (name == "Parent") {
        // The chain a reader climbs: a thing's parent is the window, the window's is the
        // application, and the application's is the desktop, which lives in the registry's process
        // and so has another bus name.
        appendVariant(it, "(so)", [&](DBusMessageIter& v) {
          if (o.kind == Obj::root) appendRef(v, desktop_.bus, desktop_.path);
          else appendRef(v, me_, o.kind == Obj::frame ? rootPath : framePath);
        });
      } else if (name == "ChildCount") {
        const int32_t n = o.kind == Obj::root ? 1 : o.kind == Obj::frame ? int32_t(t.nodes.size()) : 0;
        appendVariant(it, "i", [&](DBusMessageIter& v) { appendBasic<int32_t>(v, DBUS_TYPE_INT32, n); });
      } else {
        return false;
      }
      return true;
    }
    if (iface == ifApplication && o.kind == Obj::root) {
      if (name == "ToolkitName") {
        appendVariant(it, "s", [&](DBusMessageIter& v) { appendString(v, "vesk"); });
      } else if (name == "Version") {
        appendVariant(it, "s", [&](DBusMessageIter& v) { appendString(v, "1"); });
      } else if (name == "AtspiVersion") {
        appendVariant(it, "s", [&](DBusMessageIter& v) { appendString(v, "2.1"); });
      } else if (name == "Id") {
        appendVariant(it, "i", [&](DBusMessageIter& v) { appendBasic<int32_t>(v, DBUS_TYPE_INT32, appId_); });
      } else {
        return false;
      }
      return true;
    }
    if (o.kind != Obj::node) return false;
    const Node& n = t.nodes[o.n];
    if (iface == ifAction && pressable(n) && name == "NActions") {
      appendVariant(it, "i", [&](DBusMessageIter& v) { appendBasic<int32_t>(v, DBUS_TYPE_INT32, 1); });
      return true;
    }
    if (iface == ifText && texty(n) && (name == "CharacterCount" || name == "CaretOffset")) {
      // The count is in characters, like the offsets in the text calls. The caret is always 0, as
      // these texts are not edited.
      const int32_t v0 = name == "CharacterCount" ? charCount(n.name) : 0;
      appendVariant(it, "i", [&](DBusMessageIter& v) { appendBasic<int32_t>(v, DBUS_TYPE_INT32, v0); });
      return true;
    }
    if (iface == ifValue && n.role == Role::progress) {
      if (name == "Text") {
        appendVariant(it, "s", [&](DBusMessageIter& v) { appendString(v, n.name); });
        return true;
      }
      // A progress bar runs from 0 to the node's max in steps of 1; a name not in the list returns
      // before d is read.
      double d;
      if (name == "MinimumValue") d = 0;
      else if (name == "MaximumValue") d = n.max;
      else if (name == "CurrentValue") d = n.value;
      else if (name == "MinimumIncrement") d = 1;
      else return false;
      appendVariant(it, "d", [&](DBusMessageIter& v) { appendBasic<double>(v, DBUS_TYPE_DOUBLE, d); });
      return true;
    }
    return false;
  }

  void answer(DBusMessage* call) {
    const char* iface = dbus_message_get_interface(call);
    const char* member = dbus_message_get_member(call);
    const char* sender = dbus_message_get_sender(call);
    if (!iface || !member) return error(call, DBUS_ERROR_UNKNOWN_METHOD, "no interface");
    // Comes before the object is looked up, so a call for an object that is gone counts its sender
    // as a reader too.
    if (sender) came(sender);
    // The reference holds for the whole answer: take, which replaces tree_, runs on this same
    // thread after the messages.
    const Tree& t = *tree_;
    const char* path = dbus_message_get_path(call);
    if (path && std::strcmp(path, "/org/a11y/atspi/cache") == 0 && std::string_view(member) == "GetItems")
      // Nothing is cached ahead: a reader asks the objects themselves, which always answer
      // from the last frame.
      return reply(call, [](DBusMessageIter& it) { appendEmptyDict(it, "((so)(so)(so)iiassusau)"); });
    const Obj o = objectOf(path, t);
    if (o.kind == Obj::none) return error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object (the window changed)");
    const std::string_view in(iface), m(member);

    if (in == ifProps) {
      const char* pi = nullptr;
      const char* pn = nullptr;
      if (m == "Get" && dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &pi, DBUS_TYPE_STRING, &pn,
                                              DBUS_TYPE_INVALID)) {
        // The reply is made first, because property writes straight into it; if there is no such
        // property it is dropped unsent and an error goes out instead.
        bus::Message r(dbus_message_new_method_return(call));
        DBusMessageIter it;
        dbus_message_iter_init_append(r.get(), &it);
        if (!has(o, pi) || !property(o, pi, pn, it)) return error(call, DBUS_ERROR_UNKNOWN_PROPERTY, pn);
        dbus_connection_send(conn_->raw(), r.get(), nullptr);
        return;
      }
      if (m == "GetAll" &&
          dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &pi, DBUS_TYPE_INVALID)) {
        // The names of all interfaces in one list: property refuses those that do not belong to
        // the interface asked for. A property added there must be added here too, or GetAll leaves
        // it out.
        static const char* const names[] = {"Name", "Description", "Locale", "AccessibleId", "Parent",
                                            "ChildCount", "ToolkitName", "Version", "AtspiVersion", "Id",
                                            "NActions", "CharacterCount", "CaretOffset", "Text",
                                            "MinimumValue", "MaximumValue", "CurrentValue", "MinimumIncrement"};
        return reply(call, [&](DBusMessageIter& it) {
          DBusMessageIter d;
          dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &d);
          // For an interface the object lacks, the answer is an empty dictionary and not an error,
          // unlike Get.
          if (has(o, pi)) {
            for (const char* name : names) {
              // Tried into a scratch message: only the properties this object has go in.
              bus::Message probe(dbus_message_new_method_return(call));
              DBusMessageIter pit;
              dbus_message_iter_init_append(probe.get(), &pit);
              if (!property(o, pi, name, pit)) continue;
              DBusMessageIter e;
              dbus_message_iter_open_container(&d, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
              dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &name);
              // The second run, now into the entry. The key has to be written before the value and
              // an entry once opened must be filled, so the trial above decides first; the tree is
              // the same, so this run gives the same result.
              property(o, pi, name, e);
              dbus_message_iter_close_container(&d, &e);
            }
          }
          dbus_message_iter_close_container(&it, &d);
        });
      }
      if (m == "Set" &&
          dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &pi, DBUS_TYPE_STRING, &pn, DBUS_TYPE_INVALID)) {
        if (o.kind == Obj::root && std::string_view(pi) == ifApplication && std::string_view(pn) == "Id") {
          // The registry numbers the applications.
          DBusMessageIter it, v;
          dbus_message_iter_init(call, &it);
          // Steps over the interface and the property name, which were read above, to the variant
          // with the new value.
          dbus_message_iter_next(&it);
          dbus_message_iter_next(&it);
          if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) return error(call, DBUS_ERROR_INVALID_ARGS, pn);
          dbus_message_iter_recurse(&it, &v);
          // Needed before the read below: a value of another type could write more bytes than
          // appId_ has.
          if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_INT32) return error(call, DBUS_ERROR_INVALID_ARGS, pn);
          dbus_message_iter_get_basic(&v, &appId_);
          return reply(call, [](DBusMessageIter&) {});
        }
        // Everything else is what the frames told: a reader reads it, and changes it only by
        // the actions.
        bus::Message probe(dbus_message_new_method_return(call));
        DBusMessageIter pit;
        dbus_message_iter_init_append(probe.get(), &pit);
        // Tells apart a property that is there but fixed from one that does not exist, so the
        // caller gets the fitting error.
        const bool there = has(o, pi) && property(o, pi, pn, pit);
        return error(call, there ? DBUS_ERROR_PROPERTY_READ_ONLY : DBUS_ERROR_UNKNOWN_PROPERTY, pn);
      }
      const bool known = m == "Get" || m == "GetAll" || m == "Set";
      return error(call, known ? DBUS_ERROR_INVALID_ARGS : DBUS_ERROR_UNKNOWN_METHOD, member);
    }
    // The branches below lean on this test: Action, Text and Value are offered by things alone, so
    // there o is a node and o.n a valid index.
    if (!has(o, iface)) return error(call, DBUS_ERROR_UNKNOWN_INTERFACE, iface);

    int32_t a0 = 0, a1 = 0;
    uint32_t u0 = 0;
    if (in == ifAccessible) {
      if (m == "GetRole") return reply(call, [&](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_UINT32, roleOfObj(o)); });
      if (m == "GetRoleName" || m == "GetLocalizedRoleName")
        return reply(call, [&](DBusMessageIter& it) { appendString(it, roleName(roleOfObj(o))); });
      if (m == "GetState")
        return reply(call, [&](DBusMessageIter& it) {
          // The application keeps both words at 0. The window is told as active in each case,
          // since the tree does not say whether it is.
          States s;
          if (o.kind == Obj::node) {
            s = statesOf(t.nodes[o.n]);
          } else if (o.kind == Obj::frame) {
            for (uint32_t x : {stActive, stEnabled, stSensitive, stShowing, stVisible, stResizable}) s.set(x);
          }
          DBusMessageIter arr;
          dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "u", &arr);
          appendBasic(arr, DBUS_TYPE_UINT32, s.w[0]);
          appendBasic(arr, DBUS_TYPE_UINT32, s.w[1]);
          dbus_message_iter_close_container(&it, &arr);
        });
      if (m == "GetChildren")
        return reply(call, [&](DBusMessageIter& it) {
          DBusMessageIter arr;
          dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(so)", &arr);
          if (o.kind == Obj::root) appendRef(arr, me_, framePath);
          if (o.kind == Obj::frame)
            for (size_t i = 0; i < t.nodes.size(); ++i) appendRef(arr, me_, nodePath(i));
          dbus_message_iter_close_container(&it, &arr);
        });
      if (m == "GetChildAtIndex" && dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_INVALID)) {
        if (o.kind == Obj::root && a0 == 0) return reply(call, [&](DBusMessageIter& it) { appendRef(it, me_, framePath); });
        if (o.kind == Obj::frame && a0 >= 0 && size_t(a0) < t.nodes.size())
          return reply(call, [&](DBusMessageIter& it) { appendRef(it, me_, nodePath(size_t(a0))); });
        // An index out of range, or any index on a thing, is answered with the null reference and
        // not with an error.
        return reply(call, [&](DBusMessageIter& it) { appendRef(it, "", "/org/a11y/atspi/null"); });
      }
      if (m == "GetIndexInParent") {
        const int32_t i = o.kind == Obj::node ? int32_t(o.n) : 0;
        return reply(call, [&](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_INT32, i); });
      }
      if (m == "GetApplication") return reply(call, [&](DBusMessageIter& it) { appendRef(it, me_, rootPath); });
      if (m == "GetAttributes") return reply(call, [](DBusMessageIter& it) { appendEmptyDict(it, "{ss}"); });
      if (m == "GetRelationSet") return reply(call, [](DBusMessageIter& it) { appendEmptyDict(it, "(ua(so))"); });
      if (m == "GetInterfaces")
        return reply(call, [&](DBusMessageIter& it) {
          DBusMessageIter arr;
          dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &arr);
          for (const char* i : interfacesOf(o)) dbus_message_iter_append_basic(&arr, DBUS_TYPE_STRING, &i);
          dbus_message_iter_close_container(&it, &arr);
        });
    } else if (in == ifApplication) {
      if (m == "GetLocale") return reply(call, [](DBusMessageIter& it) { appendString(it, ""); });
    } else if (in == ifComponent) {
      // Window units: the window's place on the screen is the window system's (and on Wayland
      // nobody's), so both kinds of coordinates are the window's own.
      const IRect r = extentsOf(o);
      if (m == "GetExtents")
        return reply(call, [&](DBusMessageIter& it) {
          DBusMessageIter st;
          dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &st);
          // The rectangle is kept as two corners and sent as a corner and a size: 10, 20 to 110,
          // 50 goes out as 10, 20, 100, 30.
          for (int64_t v : {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0}) appendBasic(st, DBUS_TYPE_INT32, int32_t(v));
          dbus_message_iter_close_container(&it, &st);
        });
      if (m == "GetPosition")
        return reply(call, [&](DBusMessageIter& it) {
          appendBasic(it, DBUS_TYPE_INT32, int32_t(r.x0));
          appendBasic(it, DBUS_TYPE_INT32, int32_t(r.y0));
        });
      if (m == "GetSize")
        return reply(call, [&](DBusMessageIter& it) {
          appendBasic(it, DBUS_TYPE_INT32, int32_t(r.x1 - r.x0));
          appendBasic(it, DBUS_TYPE_INT32, int32_t(r.y1 - r.y0));
        });
      if (m == "GetLayer") return reply(call, [](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_UINT32, uint32_t(3)); });
      if (m == "GetMDIZOrder") return reply(call, [](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_INT16, int16_t(0)); });
      if (m == "GetAlpha") return reply(call, [](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_DOUBLE, 1.0); });
      if (m == "Contains" && dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_INT32, &a1,
                                                   DBUS_TYPE_UINT32, &u0, DBUS_TYPE_INVALID)) {
        // The window answers yes for any point, as its own rectangle is not kept in the tree. u0,
        // the kind of coordinates, is read but makes no difference.
        const dbus_bool_t in = o.kind != Obj::node || r.contains(a0, a1);
        return reply(call, [&](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_BOOLEAN, in); });
      }
      if (m == "GetAccessibleAtPoint" && dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_INT32,
                                                               &a1, DBUS_TYPE_UINT32, &u0, DBUS_TYPE_INVALID)) {
        return reply(call, [&](DBusMessageIter& it) {
          // The last drawn thing there is the one on top.
          for (size_t i = t.nodes.size(); o.kind == Obj::frame && i-- > 0;)
            if (t.nodes[i].r.contains(a0, a1)) return appendRef(it, me_, nodePath(i));
          appendRef(it, "", "/org/a11y/atspi/null");
        });
      }
      if (m == "GrabFocus") {
        const bool can = o.kind == Obj::node && pressable(t.nodes[o.n]) && t.nodes[o.n].hit >= 0;
        // The serial goes along because the UI thread may by now show another screen, where the
        // same number would be another area. The answer says that the thing could be asked for;
        // the focus itself shows in a later tree.
        if (can && asks_.focus) asks_.focus(t.serial, t.nodes[o.n].hit);
        return reply(call, [&](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_BOOLEAN, dbus_bool_t(can)); });
      }
    } else if (in == ifAction) {
      const Node& n = t.nodes[o.n];
      const char* verb = n.role == Role::toggle ? "toggle" : "click";
      if (m == "GetActions")
        return reply(call, [&](DBusMessageIter& it) {
          DBusMessageIter arr, st;
          dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(sss)", &arr);
          dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &st);
          // The action's name, its description and its key binding, the same as the single calls
          // below give for index 0.
          for (const char* s : {verb, verb, ""}) dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &s);
          dbus_message_iter_close_container(&arr, &st);
          dbus_message_iter_close_container(&it, &arr);
        });
      if ((m == "GetName" || m == "GetLocalizedName" || m == "GetDescription" || m == "GetKeyBinding") &&
          dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_INVALID)) {
        // There is one action, with index 0; another index gets an empty text.
        const char* s = a0 != 0 || m == "GetKeyBinding" ? "" : verb;
        return reply(call, [&](DBusMessageIter& it) { dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s); });
      }
      if (m == "DoAction" && dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_INVALID)) {
        // A dimmed button is drawn but not pressable: it has no area to press.
        const bool can = a0 == 0 && n.enabled && n.hit >= 0;
        // Handed to the UI thread with the tree's serial, as for the focus. The reply does not
        // wait for the press to be carried out.
        if (can && asks_.press) asks_.press(t.serial, n.hit);
        return reply(call, [&](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_BOOLEAN, dbus_bool_t(can)); });
      }
    } else if (in == ifText) {
      const std::string& s = t.nodes[o.n].name;
      if (m == "GetText" && dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_INT32, &a1,
                                                  DBUS_TYPE_INVALID))
        return reply(call, [&](DBusMessageIter& it) { appendString(it, slice(s, a0, a1)); });
      if (m == "GetCharacterAtOffset" &&
          dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_INVALID)) {
        // The upper bound also keeps a0 + 1 from overflowing. An offset outside the text gives the
        // code 0.
        const std::string ch = a0 >= 0 && a0 < charCount(s) ? slice(s, a0, a0 + 1) : std::string();
        int32_t cp = 0;
        if (!ch.empty()) {
          const unsigned char b = static_cast<unsigned char>(ch[0]);
          // The first byte of a UTF-8 character tells its length, and the shifted mask keeps its
          // payload bits. "é" is c3 a9: length 2, c3 & 1f is 3, and 3 << 6 with a9 & 3f (29) gives
          // e9.
          const int len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
          cp = len == 1 ? b : b & (0x7f >> len);
          for (size_t i = 1; i < ch.size(); ++i) cp = cp << 6 | (static_cast<unsigned char>(ch[i]) & 0x3f);
        }
        return reply(call, [&](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_INT32, cp); });
      }
      if (m == "GetCaretOffset") return reply(call, [](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_INT32, int32_t(0)); });
      if (m == "GetNSelections") return reply(call, [](DBusMessageIter& it) { appendBasic(it, DBUS_TYPE_INT32, int32_t(0)); });
      const bool byBoundary = m == "GetTextAtOffset" || m == "GetTextBeforeOffset" || m == "GetTextAfterOffset";
      if ((byBoundary || m == "GetStringAtOffset") &&
          dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &a0, DBUS_TYPE_UINT32, &u0, DBUS_TYPE_INVALID)) {
        // Boundaries 0-6 (character, word start and end, sentence and line start and end);
        // granularities 0-4 (character, word, sentence, line, paragraph).
        if (u0 > (byBoundary ? 6u : 4u)) return error(call, DBUS_ERROR_INVALID_ARGS, "no such boundary");
        // Both numberings are brought to the kinds pieces knows. Boundaries 0 to 2 stay and 3 to 6
        // become 3, the whole text; granularities 0 and 1 stay, and 2 to 4 become 3.
        const uint32_t kind = byBoundary ? std::min(u0, 3u) : u0 == 0 ? 0 : u0 == 1 ? 1 : 3;
        const int step = m == "GetTextBeforeOffset" ? -1 : m == "GetTextAfterOffset" ? 1 : 0;
        auto [b, e] = pieceAt(pieces(s, kind), a0, step);
        // For "ab cd" and offset 1, GetTextAfterOffset with boundary 1 gives "cd", 3, 5.
        // GetStringAtOffset with granularity 1 first finds "ab " at [0, 3) and then cuts it to
        // "ab", 0, 2; e goes down by one for each blank, which is one byte and one character.
        std::string piece = slice(s, b, e);
        // A word of its own is the word, without the blanks that follow it.
        if (!byBoundary && kind == 1)
          while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.pop_back(), --e;
        return reply(call, [&](DBusMessageIter& it) {
          appendString(it, piece);
          appendBasic(it, DBUS_TYPE_INT32, b);
          appendBasic(it, DBUS_TYPE_INT32, e);
        });
      }
    }
    // Reached when no branch above replied: the method is unknown, or its arguments did not have
    // the types asked for.
    error(call, takesArguments(in, m) ? DBUS_ERROR_INVALID_ARGS : DBUS_ERROR_UNKNOWN_METHOD, member);
  }

  // The methods served whose arguments are read: a call of one that got here had the wrong ones.
  static bool takesArguments(std::string_view iface, std::string_view method) {
    // A method added to answer that reads arguments belongs here too; otherwise a call with wrong
    // ones is told that the method does not exist.
    static constexpr std::pair<const char*, const char*> served[] = {
        {ifAccessible, "GetChildAtIndex"}, {ifComponent, "Contains"},     {ifComponent, "GetAccessibleAtPoint"},
        {ifAction, "GetName"},             {ifAction, "GetLocalizedName"}, {ifAction, "GetDescription"},
        {ifAction, "GetKeyBinding"},       {ifAction, "DoAction"},         {ifText, "GetText"},
        {ifText, "GetCharacterAtOffset"},  {ifText, "GetTextAtOffset"},   {ifText, "GetTextBeforeOffset"},
        {ifText, "GetTextAfterOffset"},    {ifText, "GetStringAtOffset"},
    };
    for (const auto& [i, m] : served)
      if (iface == i && method == m) return true;
    return false;
  }
};

}  // namespace

// The window's handle is left unnamed as it is not needed here: readers find the window through
// the registry. The result is not null even without a bus, since joining happens later on the
// thread.
std::unique_ptr<Server> Server::start(std::string appName, std::string title, Asks asks, uintptr_t) {
  return std::make_unique<AtspiServer>(std::move(appName), std::move(title), std::move(asks));
}

}  // namespace readers
