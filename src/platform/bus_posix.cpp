// The session bus over libdbus: connecting without ever starting a bus, calls, matches, waiting
// for a signal, and writing and reading a{sv} dictionaries.
#include "platform/bus.h"

#include <chrono>
#include <mutex>

#include "base/fs.h"

namespace bus {

namespace {

// libdbus's error record, freed on every way out.
struct BusError {
  // Owns the strings libdbus puts in it; a copy would free them twice, hence no copying.
  DBusError e;
  BusError() { dbus_error_init(&e); }
  ~BusError() { dbus_error_free(&e); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  // Reads as "what: name: message", for instance "AddMatch: " followed by the bus's error name and
  // text. An error that was never set has null fields, which become "error" and an empty text.
  Error error(std::string_view what) const {
    return errorf("{}: {}: {}", what, e.name ? e.name : "error", e.message ? e.message : "");
  }
};

// Where the session bus is: the address the desktop put in the environment, else the socket the
// user's service manager keeps. libdbus would otherwise try to launch a bus through X11.
Result<std::string> sessionAddress() {
  if (auto a = getEnv("DBUS_SESSION_BUS_ADDRESS"); a && !a->empty()) return *a;
  // A relative or empty directory is passed over. With /run/user/1000 the socket looked for is
  // /run/user/1000/bus, and it must exist as a socket to be used.
  if (auto run = getEnv("XDG_RUNTIME_DIR"); run && run->starts_with('/')) {
    std::string path = *run + "/bus";
    if (auto st = statPath(path); st && st->kind == PathStat::socket) {
      // Some characters have a meaning of their own in a D-Bus address, so they are
      // percent-encoded: "/run/a b/bus" becomes "/run/a%20b/bus". The result is libdbus's
      // allocation and goes back through dbus_free.
      char* escaped = dbus_address_escape_value(path.c_str());
      if (!escaped) return fail(Error("session bus: out of memory"));
      std::string address = std::string("unix:path=") + escaped;
      dbus_free(escaped);
      return address;
    }
  }
  return fail(Error("session bus: none in this session"));
}

// Writes one entry with a basic value. `value` is the address of the value, so for a string it is
// a const char**, and `sig` must be the signature of `type`. Containers close innermost first, as
// libdbus requires.
void appendVariant(DBusMessageIter& dict, const char* key, int type, const char* sig, const void* value) {
  DBusMessageIter entry, var;
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, sig, &var);
  dbus_message_iter_append_basic(&var, type, value);
  dbus_message_iter_close_container(&entry, &var);
  dbus_message_iter_close_container(&dict, &entry);
}

}  // namespace

// The result is null when libdbus runs out of memory, so callers check it before appending
// arguments.
Message methodCall(const char* dest, const char* path, const char* iface, const char* method) {
  return Message(dbus_message_new_method_call(dest, path, iface, method));
}

Result<Connection> Connection::session() {
  auto address = sessionAddress();
  if (!address) return fail(std::move(address.error()));
  return open(*address);
}

Result<Connection> Connection::open(const std::string& address) {
  // Tasks on several threads each hold a connection of their own.
  static std::once_flag threads;
  std::call_once(threads, [] { dbus_threads_init_default(); });
  BusError err;
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err.e);
  if (!c) return fail(err.error("session bus"));
  // A lost bus is an error for the task that used it, never the end of the program.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // Owns the connection from here on, so a failed registration below still closes it.
  Connection conn(c, "");
  // The bus accepts no other traffic before this registration, which also assigns the unique name
  // read next.
  if (!dbus_bus_register(c, &err.e)) return fail(err.error("session bus"));
  conn.name_ = dbus_bus_get_unique_name(c);
  return conn;
}

// A moved-from connection holds null and is skipped. A private connection must be closed
// explicitly before its last reference is dropped.
Connection::~Connection() {
  if (!c_) return;
  dbus_connection_close(c_);
  dbus_connection_unref(c_);
}

// Blocks until the reply, an error or the timeout. The message stays the caller's, and its method
// name opens the error text, as in "Inhibit: ...".
Result<Message> Connection::call(DBusMessage* m, int timeoutMs) {
  if (!m) return fail(Error("session bus: out of memory"));
  BusError err;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c_, m, timeoutMs, &err.e);
  if (!reply) return fail(err.error(dbus_message_get_member(m)));
  return Message(reply);
}

// Passing an error record makes libdbus wait for the bus's answer, so a refused rule is reported
// here.
Status Connection::addMatch(const std::string& rule) {
  BusError err;
  dbus_bus_add_match(c_, rule.c_str(), &err.e);
  if (dbus_error_is_set(&err.e)) return fail(err.error("AddMatch"));
  return {};
}

Result<Message> Connection::waitSignal(const std::function<bool(DBusMessage*)>& want, int timeoutMs) {
  using clock = std::chrono::steady_clock;
  // Fixed once, so that unwanted signals arriving during the wait do not extend it. With a
  // negative timeout this value is not used.
  const auto until = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Signals that came in while a call waited for its reply are queued already.
    while (DBusMessage* raw = dbus_connection_pop_message(c_)) {
      // Takes ownership, so a message that is not wanted is released at the end of the pass.
      Message m(raw);
      if (dbus_message_get_type(raw) == DBUS_MESSAGE_TYPE_SIGNAL && want(raw)) return m;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
      if (left <= 0) return fail(Error("session bus: no answer in time"));
      // Only the remainder is waited for: of 5000 ms with 1200 gone, 3800. Less than a whole
      // millisecond left counts as time run out.
      wait = int(left);
    }
    if (!dbus_connection_read_write(c_, wait)) return fail(Error("session bus: the connection closed"));
  }
}

// Until this object is destroyed, nothing else may be appended to the parent, which must outlive
// it.
Dict::Dict(DBusMessageIter& parent) : parent_(parent) {
  dbus_message_iter_open_container(&parent_, DBUS_TYPE_ARRAY, "{sv}", &dict_);
}

Dict::~Dict() { dbus_message_iter_close_container(&parent_, &dict_); }

void Dict::add(const char* key, const std::string& value) {
  const char* s = value.c_str();
  appendVariant(dict_, key, DBUS_TYPE_STRING, "s", &s);
}

// D-Bus booleans are 32 bits wide, so the address of a plain bool would not do. Text must be
// passed as std::string: a bare string literal converts to bool and lands in this overload.
void Dict::add(const char* key, bool value) {
  dbus_bool_t b = value;
  appendVariant(dict_, key, DBUS_TYPE_BOOLEAN, "b", &b);
}

// Builds the entry by hand because appendVariant takes basic values only. "/tmp" goes out as 5
// bytes, its NUL included; the copy supplies that NUL, which a string_view need not have.
void Dict::addPath(const char* key, std::string_view path) {
  std::string bytes(path);
  const char* p = bytes.c_str();  // with its NUL
  DBusMessageIter entry, var, arr;
  dbus_message_iter_open_container(&dict_, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &var);
  dbus_message_iter_open_container(&var, DBUS_TYPE_ARRAY, "y", &arr);
  dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &p, int(bytes.size() + 1));
  dbus_message_iter_close_container(&var, &arr);
  dbus_message_iter_close_container(&entry, &var);
  dbus_message_iter_close_container(&dict_, &entry);
}

// The iterator comes by value, so the caller's own position does not move.
std::vector<std::string> dictStrings(DBusMessageIter it, std::string_view key) {
  std::vector<std::string> out;
  if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return out;
  DBusMessageIter entries;
  dbus_message_iter_recurse(&it, &entries);
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
    DBusMessageIter entry, var, arr;
    dbus_message_iter_recurse(&entries, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* k = nullptr;
    dbus_message_iter_get_basic(&entry, &k);
    // Stepping on moves from the key to its value, so it must come after the key is compared.
    if (key != k || !dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
      continue;
    dbus_message_iter_recurse(&entry, &var);
    // A matching key with another type of value ends the search with an empty list; later entries
    // are not tried.
    if (dbus_message_iter_get_arg_type(&var) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&var) != DBUS_TYPE_STRING)
      return out;
    dbus_message_iter_recurse(&var, &arr);
    for (; dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING; dbus_message_iter_next(&arr)) {
      const char* s = nullptr;
      dbus_message_iter_get_basic(&arr, &s);
      out.emplace_back(s);
    }
    return out;
  }
  return out;
}

}  // namespace bus
