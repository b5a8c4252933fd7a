// Sleep held off on Linux: the portal's Inhibit ("suspend" only) over the session bus, whose
// Request is closed to let go; else logind's Inhibit ("sleep", "block") over the system bus,
// whose file descriptor is held and closed.
#include "platform/awake.h"

#include <optional>

#include "base/fs.h"
#include "base/log.h"
#include "platform/bus.h"

namespace {

constexpr uint32_t portalSuspend = 4;  // the portal's flag for suspending

// Returns the object path of the portal's Request, which the destructor needs for its Close call.
// The path is of use only together with the connection that made the call, so the caller keeps
// both.
Result<std::string> portalInhibit(bus::Connection& c, const std::string& why) {
  auto m = bus::methodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Inhibit", "Inhibit");
  if (!m) return fail(Error("session bus: out of memory"));
  DBusMessageIter args;
  dbus_message_iter_init_append(m.get(), &args);
  const char* window = "";
  uint32_t flags = portalSuspend;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &window);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
  {
    // The inner block matters: Dict closes its container in its destructor, and the message must
    // be complete before it is sent.
    bus::Dict options(args);
    options.add("reason", why);
  }
  auto reply = c.call(m.get(), 5000);
  if (!reply) return fail(std::move(reply.error()));
  const char* handle = nullptr;
  if (!dbus_message_get_args(reply->get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID))
    return fail(Error("Inhibit: the portal answered no request"));
  // The handle points into the reply's own memory, so it is copied before the reply is freed.
  return std::string(handle);
}

// libdbus hands out a duplicate of the descriptor in the reply, so the returned Fd owns it and
// outlives both the reply and the connection.
Result<Fd> logindInhibit(bus::Connection& c, const std::string& why) {
  auto m = bus::methodCall("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit");
  if (!m) return fail(Error("system bus: out of memory"));
  const char* what = "sleep";
  const char* who = "vesk launcher";
  const char* whyText = why.c_str();
  const char* mode = "block";
  dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &whyText,
                           DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
  auto reply = c.call(m.get(), 5000);
  if (!reply) return fail(std::move(reply.error()));
  int fd = -1;
  if (!dbus_message_get_args(reply->get(), nullptr, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID) || fd < 0)
    return fail(Error("Inhibit: logind answered no file descriptor"));
  return Fd(fd);
}

}  // namespace

// Holds one of two things: a connection with its request path, or a lock. The destructor tells
// them apart by whether bus is set.
struct KeepAwake::Held {
  std::optional<bus::Connection> bus;  // the portal's, while its request stands
  std::string request;
  Fd lock;                             // logind's
};

// The portal is tried first, and logind only when connecting to the session bus or the portal's
// call fails. Both error texts are kept so that a double failure gives a single log line.
KeepAwake::KeepAwake(const std::string& why) {
  std::string portalError;
  if (auto c = bus::Connection::session()) {
    if (auto h = portalInhibit(*c, why)) {
      held_ = std::make_unique<Held>();
      // Built in place, because Connection can be moved into a new object but not assigned.
      held_->bus.emplace(std::move(*c));
      held_->request = std::move(*h);
      return;
    } else {
      portalError = h.error().text();
    }
  } else {
    portalError = c.error().text();
  }
  std::string logindError;
  if (auto c = bus::Connection::system()) {
    if (auto fd = logindInhibit(*c, why)) {
      held_ = std::make_unique<Held>();
      // The system bus connection closes on return; the hold stays, since logind ties it to the
      // descriptor.
      held_->lock = std::move(*fd);
      return;
    } else {
      logindError = fd.error().text();
    }
  } else {
    logindError = c.error().text();
  }
  note("sleep is not held off during the build: {}; {}", portalError, logindError);
}

// A logind hold needs no call: destroying held_ closes its descriptor. For the portal, Close waits
// at most 2000 ms, and a failure is only logged.
KeepAwake::~KeepAwake() {
  if (!held_ || !held_->bus) return;
  // Closing the connection would end the request too; the explicit Close says so at once.
  auto m = bus::methodCall("org.freedesktop.portal.Desktop", held_->request.c_str(), "org.freedesktop.portal.Request",
                           "Close");
  if (m) {
    if (auto r = held_->bus->call(m.get(), 2000); !r) note("sleep hold: {}", r.error().text());
  }
}
