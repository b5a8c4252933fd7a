// Errors as values: an Error carries the text the program shows, the cause it wraps and the
// errno of a failed system call. Result<T> is the one return type of everything that can fail.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

// What kind of fault an error reports, where the program words it for the player: the same on
// every system (errno values and Windows error codes map to these), and the network's kinds.
enum class ErrKind : uint8_t {
  none,
  diskFull,     // ENOSPC, EDQUOT; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
  readOnly,     // EROFS; ERROR_WRITE_PROTECT
  inUse,        // EBUSY, ETXTBSY; a sharing or lock violation, a mapped file
  badName,      // EILSEQ; ERROR_INVALID_NAME and its kin
  tooLong,      // ENAMETOOLONG; ERROR_FILENAME_EXCED_RANGE
  denied,       // EACCES, EPERM; ERROR_ACCESS_DENIED
  otherLocal,   // any other failed system call on this machine
  noConnection, // the host could not be reached
  noName,       // the host's name was not found
  certificate,  // the host's certificate did not verify
  noCertStore,  // this machine has no certificates to verify it with
  stalled,      // no data for the stall time, on every try
  cut,          // the connection broke off mid-answer
  notFound,     // the host answered 404
  rateLimited,  // the host's lookup allowance for this network is spent
  hostAnswer,   // any other answer of the host that is no success
  damaged,      // the archive the host sent cannot be read
};

struct Error {
  std::string msg;                      // the whole text, context first: "downloading x: cause"
  std::shared_ptr<const Error> cause;   // the wrapped error, when there is one
  int sysErr = 0;                       // errno of the failed system call it reports, else 0
  ErrKind kind = ErrKind::none;         // set where the fault is known

  Error() = default;
  explicit Error(std::string m) : msg(std::move(m)) {}

  const std::string& text() const { return msg; }
};

#if defined(__cpp_lib_expected)
template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
#else
// Only the fuzz targets meet this branch: clang 14 cannot compile libstdc++'s <expected>.
#include "base/expected_fallback.h"
template <class T>
using Result = fallback::expected<T, Error>;
using Status = fallback::expected<void, Error>;
inline fallback::unexpected<Error> fail(Error e) { return fallback::unexpected<Error>(std::move(e)); }
#endif

template <class... A>
Error errorf(fmt::format_string<A...> f, A&&... a) {
  return Error(fmt::format(f, std::forward<A>(a)...));
}

// "context: cause text", keeping the cause.
inline Error wrap(std::string_view context, Error cause) {
  Error e(fmt::format("{}: {}", context, cause.msg));
  e.cause = std::make_shared<const Error>(std::move(cause));
  return e;
}

// The text of a failed system call: "open /x: No such file or directory". It keeps err and its
// kind.
Error sysError(std::string_view what, int err);
// The kind of an errno value: otherLocal for one without a kind of its own, none for 0.
ErrKind errnoKind(int err);

// e with its kind set.
inline Error withKind(Error e, ErrKind k) {
  e.kind = k;
  return e;
}

// The errno of the first failed system call in e and its causes, outermost first; 0 when the
// chain holds none (the failure came from elsewhere: a server, a library, bad input).
int sysErrno(const Error& e);
// The kind of the first error in e and its causes, outermost first, that has one; none when none
// has.
ErrKind errKind(const Error& e);
// Whether the fault is this machine's (its disk, its folders), not the network's or the host's.
bool localFault(ErrKind k);

