#!/usr/bin/env python3
# The rows of the output panel in a live window (python3-xlib), each read as where its text ends:
# the rightmost device pixel of the row's band that is not the panel's colour, "-" for a row
# with no text. The test setup's lines grow by one character a line, so these ends tell which
# line a row shows, and compared between two reads, how far the panel moved.
#
#   panel_rows.py rows WID TOP N                     the N rows' ends, the first row's band at TOP
#   panel_rows.py shifted WID TOP N SHIFT END...     status 0 when the window's row i + SHIFT
#                                                    shows what row i showed in END... (SHIFT < 0:
#                                                    moved up); every row that can be compared is
#   panel_rows.py first WID TOP N END...             status 0 when the window shows the setup's
#       first lines (L0001, L0002, ...) below the lines before them, END... being the rows at
#       rest with L0300 on the second last row (the last is the empty line being received)
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixels import colour, near, window_image  # noqa: E402

LOGPANEL = colour("0a0c11")
STEP = 16.5


def rows(wid, top, n):
    img = window_image(wid, 1.0)
    out = []
    for i in range(n):
        y0, y1 = int(top + STEP * i), int(top + STEP * (i + 1))
        right = None
        for y in range(y0, min(y1, img.h)):
            # The text runs from x 52 to at most 848; the scroll bar, right of it, is no text.
            for x in range(849, 44 if right is None else right, -1):
                if not near(img.at(x, y), LOGPANEL, 8):
                    right = x
                    break
        out.append("-" if right is None else str(right))
    return out


def same(a, b):
    if a == "-" or b == "-":
        return a == b
    return abs(int(a) - int(b)) <= 1


def main(argv):
    cmd, wid, top, n = argv[0], int(argv[1], 0), float(argv[2]), int(argv[3])
    now = rows(wid, top, n)
    if cmd == "rows":
        print(" ".join(now))
        return 0
    if cmd == "shifted":
        shift, before = int(argv[4]), argv[5:]
        pairs = [(before[i], now[i + shift]) for i in range(n) if 0 <= i + shift < n]
        ok = len(pairs) > 0 and all(same(a, b) for a, b in pairs)
        if not ok:
            print("rows now:", " ".join(now), file=sys.stderr)
        return 0 if ok else 1
    if cmd == "first":
        # L0001 to L0009 are as long as L0292 to L0300, rows 4 to 12 at rest; above them the
        # panel shows the lines before the setup's (the downloads, the command).
        rest = argv[4:]
        for r in range(1, n - 8):
            if all(same(rest[4 + j], now[r + j]) for j in range(n - r)) and not same(rest[3], now[r - 1]):
                return 0
        print("rows now:", " ".join(now), file=sys.stderr)
        return 1
    sys.exit("usage: see the head of panel_rows.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
