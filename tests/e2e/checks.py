# The e2e clients' checks: each prints "ok: …" or "FAIL: …", and a client exits with the number
# that failed (`done()`).
import sys

failures = 0


def check(what, ok):
    global failures
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    failures += 0 if ok else 1
    return ok


def done():
    sys.exit(failures)
