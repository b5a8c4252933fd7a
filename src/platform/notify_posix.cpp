// Desktop notifications through org.freedesktop.Notifications on the session bus: a connection of
// its own per notification, so that nothing of the bus outlives the call.
#include "platform/bus.h"
#include "platform/notify.h"

namespace {

constexpr int replyTimeoutMs = 3000;

bool appendString(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

}  // namespace

Status desktopNotify(const std::string& appName, const std::string& summary, const std::string& body) {
  // The notification service takes its texts as D-Bus strings, which must be valid UTF-8 (libdbus
  // ends the program over one that is not).
  for (const std::string* s : {&appName, &summary, &body})
    if (!dbus_validate_utf8(s->c_str(), nullptr)) return fail(Error("notify: the text is not UTF-8"));

  auto conn = bus::Connection::session();
  if (!conn) return fail(conn.error());
  bus::Message call = bus::methodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "Notify");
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
  auto reply = conn->call(call.get(), replyTimeoutMs);
  if (!reply) return fail(reply.error());
  return {};
}
