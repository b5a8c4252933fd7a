#!/usr/bin/env python3
# The keyboard focus and the urgency hint of X11 windows, for the end-to-end tests (python3-xlib,
# on $DISPLAY).
#   xwin.py focus ID      gives the window the keyboard focus
#   xwin.py unfocus       gives it to the root window: no window of a program has it
#   xwin.py urgent ID     status 0 when the window's WM_HINTS carry the urgency hint, else 1
#   xwin.py bar ID Y X0 X1 RRGGBB... [--until FILE] [--for SECS]
#                         reads the row Y from X0 to X1 (device pixels) again and again and prints
#                         each new count of its pixels near one of the colours (within 24): how far
#                         a bar is filled. Stops when FILE exists or after SECS (default 60).
import sys
import os
import time

from Xlib import X, Xutil, display


def bar(d, args):
    until, secs = None, 60.0
    if "--until" in args:
        i = args.index("--until")
        until = args[i + 1]
        del args[i:i + 2]
    if "--for" in args:
        i = args.index("--for")
        secs = float(args[i + 1])
        del args[i:i + 2]
    wid, y, x0, x1 = int(args[0], 0), int(args[1]), int(args[2]), int(args[3])
    colours = [tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in args[4:]]
    win = d.create_resource_object("window", wid)
    last, end = None, time.monotonic() + secs
    while time.monotonic() < end and not (until and os.path.exists(until)):
        raw = win.get_image(x0, y, x1 - x0, 1, X.ZPixmap, 0xFFFFFFFF).data
        n = 0
        for i in range(0, len(raw) - 3, 4):
            b, g, r = raw[i], raw[i + 1], raw[i + 2]
            if any(abs(r - c[0]) <= 24 and abs(g - c[1]) <= 24 and abs(b - c[2]) <= 24 for c in colours):
                n += 1
        if n != last:
            print(n, flush=True)
            last = n
        time.sleep(0.02)
    return 0


def main(argv):
    d = display.Display()
    if argv[0] == "focus":
        d.set_input_focus(d.create_resource_object("window", int(argv[1], 0)), X.RevertToParent, X.CurrentTime)
    elif argv[0] == "unfocus":
        d.set_input_focus(d.screen().root, X.RevertToParent, X.CurrentTime)
    elif argv[0] == "urgent":
        hints = d.create_resource_object("window", int(argv[1], 0)).get_wm_hints()
        return 0 if hints is not None and hints.flags & Xutil.UrgencyHint else 1
    elif argv[0] == "bar":
        return bar(d, argv[1:])
    else:
        print(__doc__ if __doc__ else "usage: xwin.py focus ID | unfocus | urgent ID", file=sys.stderr)
        return 2
    d.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
