// The desktop portal's requests: a call returns a Request object at once, and the answer comes
// later as that object's Response signal. The signal is subscribed before the call, at the path
// the portal will choose, so that a quick answer is not lost.
#include "platform/portal.h"

#include <atomic>
#include <functional>

#include "base/fs.h"
#include "base/path.h"
#include "platform/bus.h"

namespace portal {

namespace {

constexpr const char* service = "org.freedesktop.portal.Desktop";
constexpr const char* desktopPath = "/org/freedesktop/portal/desktop";

// The portal's response codes.
constexpr uint32_t responseDone = 0, responseCancelled = 1;

// How long a portal may take to take a request (a start on demand included), and to answer one
// that shows no dialog of its own: one that never does would leave its button dead.
constexpr int callLimitMs = 10'000, openLimitMs = 20'000;

// The last element of the Request's path. Each request has a connection, and so a sender name,
// of its own; the count only keeps the tokens apart in the portal's log.
std::string newToken() {
  static std::atomic<unsigned> n{0};
  return "vesk" + std::to_string(++n);
}

std::string requestPath(const std::string& sender, const std::string& token) {
  std::string s = sender.starts_with(':') ? sender.substr(1) : sender;
  for (char& ch : s)
    if (ch == '.') ch = '_';
  return std::string(desktopPath) + "/request/" + s + "/" + token;
}

std::string responseRule(const std::string& path) {
  return "type='signal',sender='" + std::string(service) +
         "',interface='org.freedesktop.portal.Request',member='Response',path='" + path + "'";
}

// A started request: its connection, the path of the Request object that will answer, and the
// portal's unique name on the bus, the one sender whose answer counts.
struct Request {
  bus::Connection bus;
  std::string path;
  std::string portal;
};

// Subscribes to the answer and to the portal's going away, then lets `build` add the method's
// arguments (the token goes into its options) and sends the call.
Result<Request> send(Result<bus::Connection> conn, const char* iface, const char* method,
                     const std::function<void(DBusMessageIter&, const std::string& token)>& build) {
  if (!conn) return fail(std::move(conn.error()));
  const std::string token = newToken();
  std::string path = requestPath(conn->uniqueName(), token);
  if (auto r = conn->addMatch(responseRule(path)); !r) return fail(std::move(r.error()));
  if (auto r = conn->addMatch(std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                          "member='NameOwnerChanged',arg0='") + service + "'");
      !r)
    return fail(std::move(r.error()));
  auto m = bus::methodCall(service, desktopPath, iface, method);
  if (!m) return fail(Error("session bus: out of memory"));
  DBusMessageIter args;
  dbus_message_iter_init_append(m.get(), &args);
  build(args, token);
  auto reply = conn->call(m.get(), callLimitMs);
  if (!reply) return fail(std::move(reply.error()));
  // The bus stamps every message with its sender's unique name: the reply's is the portal's.
  const char* owner = dbus_message_get_sender(reply->get());
  if (!owner) return fail(errorf("{}: the portal's reply names no sender", method));
  const char* handle = nullptr;
  if (!dbus_message_get_args(reply->get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID))
    return fail(errorf("{}: the portal answered no request", method));
  // Portals before the handle token chose a path of their own.
  if (handle != path) {
    path = handle;
    if (auto r = conn->addMatch(responseRule(path)); !r) return fail(std::move(r.error()));
  }
  return Request{std::move(*conn), std::move(path), owner};
}

bool from(DBusMessage* m, std::string_view sender) {
  const char* s = dbus_message_get_sender(m);
  return s && s == sender;
}

// The Response: its code and its results, or a failure when the portal left the bus first or
// gave no answer within timeoutMs (when that is not negative). Any client may send a signal to
// this connection; only the portal's Response and the bus's own word about it count.
Result<bus::Message> response(Request& req, int timeoutMs = -1) {
  auto got = req.bus.waitSignal([&](DBusMessage* m) {
    if (dbus_message_is_signal(m, "org.freedesktop.portal.Request", "Response"))
      return from(m, req.portal) && req.path == dbus_message_get_path(m);
    const char *name = nullptr, *was = nullptr, *to = nullptr;
    return dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged") && from(m, "org.freedesktop.DBus") &&
           dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &was, DBUS_TYPE_STRING,
                                 &to, DBUS_TYPE_INVALID) &&
           std::string_view(name) == service && !*to;
  }, timeoutMs);
  if (!got) return got;
  if (!dbus_message_is_signal(got->get(), "org.freedesktop.portal.Request", "Response"))
    return fail(Error("the portal went away before it answered"));
  return got;
}

// The version of a portal interface; 0 when the portal does not say.
uint32_t version(bus::Connection& conn, const char* iface) {
  auto m = bus::methodCall(service, desktopPath, "org.freedesktop.DBus.Properties", "Get");
  const char* prop = "version";
  if (!m || !dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID))
    return 0;
  auto reply = conn.call(m.get());
  if (!reply) return 0;
  DBusMessageIter it, var;
  if (!dbus_message_iter_init(reply->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) return 0;
  dbus_message_iter_recurse(&it, &var);
  if (dbus_message_iter_get_arg_type(&var) != DBUS_TYPE_UINT32) return 0;
  uint32_t v = 0;
  dbus_message_iter_get_basic(&var, &v);
  return v;
}

}  // namespace

Result<std::optional<std::string>> chooseFolder(const std::string& title, const std::string& start) {
  auto conn = bus::Connection::session();
  // Starting folders came with version 3 of the chooser; older ones refuse the call that has one.
  const bool startHere = conn && !start.empty() && version(*conn, "org.freedesktop.portal.FileChooser") >= 3;
  auto req = send(std::move(conn), "org.freedesktop.portal.FileChooser", "OpenFile",
                  [&](DBusMessageIter& args, const std::string& token) {
    const char* parent = "";
    const char* t = title.c_str();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &t);
    bus::Dict options(args);
    options.add("handle_token", token);
    options.add("directory", true);
    options.add("modal", true);
    if (startHere) options.addPath("current_folder", start);
  });
  if (!req) return fail(std::move(req.error()));
  auto got = response(*req);
  if (!got) return fail(std::move(got.error()));
  DBusMessageIter it;
  uint32_t code = 2;
  if (!dbus_message_iter_init(got->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
    return fail(Error("OpenFile: the portal's answer has no response code"));
  dbus_message_iter_get_basic(&it, &code);
  if (code != responseDone) return std::nullopt;
  dbus_message_iter_next(&it);
  auto uris = bus::dictStrings(it, "uris");
  if (uris.empty()) return std::nullopt;
  return uris.front();
}

Status open(const std::string& target) {
  // A path is handed over as an open file descriptor, which the portal takes from sandboxes
  // and hosts alike; OpenURI itself takes no file: addresses.
  Fd fd;
  const char* method = "OpenURI";
  if (target.starts_with('/')) {
    auto opened = openPath(target);
    if (!opened) return fail(std::move(opened.error()));
    fd = std::move(*opened);
    method = isDir(target) ? "OpenDirectory" : "OpenFile";
  }
  auto req = send(bus::Connection::session(), "org.freedesktop.portal.OpenURI", method,
                  [&](DBusMessageIter& args, const std::string& token) {
    const char* parent = "";
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    if (fd) {
      int raw = fd.get();
      dbus_message_iter_append_basic(&args, DBUS_TYPE_UNIX_FD, &raw);
    } else {
      const char* uri = target.c_str();
      dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &uri);
    }
    bus::Dict options(args);
    options.add("handle_token", token);
  });
  if (!req) return fail(std::move(req.error()));
  auto got = response(*req, openLimitMs);
  if (!got) return fail(std::move(got.error()));
  uint32_t code = 2;
  dbus_message_get_args(got->get(), nullptr, DBUS_TYPE_UINT32, &code, DBUS_TYPE_INVALID);
  if (code != responseDone && code != responseCancelled) return fail(errorf("{}: the portal could not open it", method));
  return {};
}

}  // namespace portal
