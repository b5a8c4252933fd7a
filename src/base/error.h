// Errors as values: an Error carries the text the program shows, the cause it wraps and the
// errno of a failed system call. Result<T> is the one return type of everything that can fail.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

struct Error {
  std::string msg;                      // the whole text, context first: "downloading x: cause"
  std::shared_ptr<const Error> cause;   // the wrapped error, when there is one
  int sysErr = 0;                       // errno of the failed system call it reports, else 0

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

// The text of a failed system call: "open /x: No such file or directory". It keeps err.
Error sysError(std::string_view what, int err);

// The errno of the first failed system call in e and its causes, outermost first; 0 when the
// chain holds none (the failure came from elsewhere: a server, a library, bad input).
int sysErrno(const Error& e);

