// The desktop's session bus on Linux: a private connection per task, method calls that wait for
// their reply, the signals a caller waits for, and the a{sv} option dictionaries the desktop's
// services take. Over libdbus; nothing on Windows includes this.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace bus {

struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A method call to `dest`; its arguments are appended with libdbus's iterators.
Message methodCall(const char* dest, const char* path, const char* iface, const char* method);

// A connection of its own to the session bus, closed when it goes. Used by one thread at a time.
class Connection {
 public:
  // The bus that DBUS_SESSION_BUS_ADDRESS names, else the socket $XDG_RUNTIME_DIR/bus. Fails when
  // there is none; a bus is never started for us.
  static Result<Connection> session();
  // The system bus: DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
  static Result<Connection> system();
  // A connection of its own to the bus at `address` (the accessibility bus the session names);
  // `which` names it in errors.
  static Result<Connection> open(const std::string& address, const char* which = "accessibility bus");

  Connection(Connection&& o) noexcept : c_(std::exchange(o.c_, nullptr)), name_(std::move(o.name_)) {}
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // The name the bus gave this connection (":1.42").
  const std::string& uniqueName() const { return name_; }
  // libdbus's connection, for a thread that serves objects on it.
  DBusConnection* raw() const { return c_; }
  // Sends the call and waits for its reply; an error reply fails with its name and message.
  Result<Message> call(DBusMessage* m, int timeoutMs = DBUS_TIMEOUT_USE_DEFAULT);
  // Asks the bus to pass on the signals this match rule describes.
  Status addMatch(const std::string& rule);
  // Waits for the next signal that `want` accepts, the others dropped. Fails when the
  // connection closes, or after `timeoutMs` when that is not negative.
  Result<Message> waitSignal(const std::function<bool(DBusMessage*)>& want, int timeoutMs = -1);

 private:
  explicit Connection(DBusConnection* c, std::string name) : c_(c), name_(std::move(name)) {}
  DBusConnection* c_;
  std::string name_;
};

// Appends an a{sv} dictionary to a message, entry by entry; closed when it goes.
class Dict {
 public:
  explicit Dict(DBusMessageIter& parent);
  Dict(const Dict&) = delete;
  Dict& operator=(const Dict&) = delete;
  ~Dict();

  void add(const char* key, const std::string& value);
  void add(const char* key, bool value);
  // An "ay" value: the bytes and the NUL that ends them, as file paths travel on the bus.
  void addPath(const char* key, std::string_view path);

 private:
  DBusMessageIter& parent_;
  DBusMessageIter dict_;
};

// The strings of key `key` ("as") in an a{sv} dictionary that `it` points at; empty when the key
// is missing or holds something else.
std::vector<std::string> dictStrings(DBusMessageIter it, std::string_view key);

}  // namespace bus
