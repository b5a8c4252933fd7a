// The portable pieces of the error type: a failed system call's text and its errno.
#include "base/error.h"

#include <cerrno>
#include <cstring>

// Turns an errno into an Error with its text, number and kind, and finds those again in a chain of
// causes. wrap leaves number and kind unset on the outer error, so sysErrno and errKind walk
// inward until one is set. localFault then sorts the kind found.
Error sysError(std::string_view what, int err) {
  Error e = errorf("{}: {}", what, std::strerror(err));
  e.sysErr = err;
  e.kind = errnoKind(err);
  return e;
}

ErrKind errnoKind(int err) {
  switch (err) {
    case 0: return ErrKind::none;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return ErrKind::diskFull;
    case EROFS: return ErrKind::readOnly;
    case EBUSY:
    case ETXTBSY: return ErrKind::inUse;
    case EILSEQ: return ErrKind::badName;
    case ENAMETOOLONG: return ErrKind::tooLong;
    case EACCES:
    case EPERM: return ErrKind::denied;
  }
  return ErrKind::otherLocal;
}

ErrKind errKind(const Error& e) {
  for (const Error* p = &e; p; p = p->cause.get())
    if (p->kind != ErrKind::none) return p->kind;
  return ErrKind::none;
}

bool localFault(ErrKind k) {
  switch (k) {
    case ErrKind::diskFull:
    case ErrKind::readOnly:
    case ErrKind::inUse:
    case ErrKind::badName:
    case ErrKind::tooLong:
    case ErrKind::denied:
    case ErrKind::otherLocal: return true;
    // none falls here too, so an error without a kind does not count as local.
    default: return false;
  }
}

int sysErrno(const Error& e) {
  for (const Error* p = &e; p; p = p->cause.get())
    if (p->sysErr != 0) return p->sysErr;
  return 0;
}
