// The portable pieces of the error type: a failed system call's text and its errno.
#include "base/error.h"

#include <cstring>

Error sysError(std::string_view what, int err) {
  Error e = errorf("{}: {}", what, std::strerror(err));
  e.sysErr = err;
  return e;
}

int sysErrno(const Error& e) {
  for (const Error* p = &e; p; p = p->cause.get())
    if (p->sysErr != 0) return p->sysErr;
  return 0;
}
