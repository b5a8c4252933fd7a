// Desktop notifications through org.freedesktop.Notifications on the session bus, with libdbus:
// a private connection per notification, so that nothing of the bus outlives the call.
#include <dbus/dbus.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "base/fs.h"
#include "base/path.h"
#include "platform/notify.h"

namespace {

constexpr int replyTimeoutMs = 3000;

struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The D-Bus error's text, freed with it.
struct BusError {
  DBusError e;
  BusError() { dbus_error_init(&e); }
  ~BusError() { dbus_error_free(&e); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  Error text(const std::string& what) const {
    return errorf("{}: {}", what, dbus_error_is_set(&e) && e.message ? e.message : "failed");
  }
};

bool appendString(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// The session bus's address: the one the session names, else the user's bus socket. Never
// libdbus's own fallback, which may start a bus of its own for the X display and leave it running.
Result<std::string> sessionBus() {
  if (auto a = getEnv("DBUS_SESSION_BUS_ADDRESS"); a && !a->empty()) return *a;
  if (auto run = getEnv("XDG_RUNTIME_DIR"); run && !run->empty()) {
    const std::string socket = joinPath(*run, "bus");
    struct stat st;
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      std::unique_ptr<char, decltype(&dbus_free)> escaped(dbus_address_escape_value(socket.c_str()), &dbus_free);
      if (!escaped) return fail(Error("session bus: out of memory"));
      return "unix:path=" + std::string(escaped.get());
    }
  }
  return fail(Error("no session bus"));
}

}  // namespace

Status desktopNotify(const std::string& appName, const std::string& summary, const std::string& body) {
  // libdbus may be used from several threads once this has run.
  static std::once_flag threads;
  std::call_once(threads, [] { dbus_threads_init_default(); });

  // The notification service takes its texts as D-Bus strings, which must be valid UTF-8.
  for (const std::string* s : {&appName, &summary, &body})
    if (!dbus_validate_utf8(s->c_str(), nullptr)) return fail(Error("notify: the text is not UTF-8"));

  auto address = sessionBus();
  if (!address) return fail(address.error());
  BusError err;
  Connection bus(dbus_connection_open_private(address->c_str(), &err.e));
  if (!bus) return fail(err.text("session bus"));
  if (!dbus_bus_register(bus.get(), &err.e)) return fail(err.text("session bus"));

  Message call(dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "Notify"));
  if (!call) return fail(Error("notify: out of memory"));
  // Notify(app_name s, replaces_id u, app_icon s, summary s, body s, actions as, hints a{sv},
  // expire_timeout i)
  DBusMessageIter it, sub;
  dbus_message_iter_init_append(call.get(), &it);
  const dbus_uint32_t replaces = 0;
  const dbus_int32_t expire = -1;  // the service's own default
  bool ok = appendString(&it, appName) && dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces) &&
            appendString(&it, "") && appendString(&it, summary) && appendString(&it, body);
  ok = ok && dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &sub) &&
       dbus_message_iter_close_container(&it, &sub);
  ok = ok && dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &sub) &&
       dbus_message_iter_close_container(&it, &sub);
  ok = ok && dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &expire);
  if (!ok) return fail(Error("notify: out of memory"));

  Message reply(dbus_connection_send_with_reply_and_block(bus.get(), call.get(), replyTimeoutMs, &err.e));
  if (!reply) return fail(err.text("notify"));
  return {};
}
