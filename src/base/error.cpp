// The one portable piece of the error type: the text of a failed system call.
#include "base/error.h"

#include <cstring>

Error sysError(std::string_view what, int err) { return errorf("{}: {}", what, std::strerror(err)); }
