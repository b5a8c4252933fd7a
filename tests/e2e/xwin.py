#!/usr/bin/env python3
# The keyboard focus and the urgency hint of X11 windows, for the end-to-end tests (python3-xlib,
# on $DISPLAY).
#   xwin.py focus ID      gives the window the keyboard focus
#   xwin.py unfocus       gives it to the root window: no window of a program has it
#   xwin.py urgent ID     status 0 when the window's WM_HINTS carry the urgency hint, else 1
import sys

from Xlib import X, Xutil, display


def main(argv):
    d = display.Display()
    if argv[0] == "focus":
        d.set_input_focus(d.create_resource_object("window", int(argv[1], 0)), X.RevertToParent, X.CurrentTime)
    elif argv[0] == "unfocus":
        d.set_input_focus(d.screen().root, X.RevertToParent, X.CurrentTime)
    elif argv[0] == "urgent":
        hints = d.create_resource_object("window", int(argv[1], 0)).get_wm_hints()
        return 0 if hints is not None and hints.flags & Xutil.UrgencyHint else 1
    else:
        print(__doc__ if __doc__ else "usage: xwin.py focus ID | unfocus | urgent ID", file=sys.stderr)
        return 2
    d.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
