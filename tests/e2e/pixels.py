#!/usr/bin/env python3
# Pixel checks for the end-to-end tests: reads a PNG (standard library only) or a live X window
# (python3-xlib), tests colours at window units, and sends a window manager's close request.
#
#   pixels.py png-info FILE                   width height bit-depth colour-type interlace
#   pixels.py check SOURCE [--scale K] [--wait SECS] [--origin X,Y] CHECK...
#       SOURCE: --png FILE, or --window ID (on $DISPLAY); --origin: where the drawn area begins
#       in the source, in device pixels (a frame drawn around it, as Wine draws one)
#       CHECK:  X,Y=RRGGBB            the pixel at window unit (X, Y) is that colour (within 3)
#               X,Y!=RRGGBB           it is not
#               X0,Y0,X1,Y1~RRGGBB:N  at least N pixels of the box are near that colour (within 24)
#               X0,Y0,X1,Y1!~RRGGBB   none is
#               X0,Y0,X1,Y1#DIGEST    the box's pixels are those `digest` gave (a row of games
#                                     seen again after it moved)
#     With --wait the source is read again until every check holds or the time is up; the
#     failing checks are printed with what was seen, and the status is 1.
#   pixels.py digest SOURCE X0,Y0,X1,Y1       a short digest of the box's pixels
#   pixels.py compare A.png B.png [--skip X0,Y0,X1,Y1]... [--within N] [--allow COUNT]
#       The same size and format, and at most COUNT (default 0) pixels outside the skipped
#       boxes (window units) differ by more than N (default 0) in a channel; otherwise status 1,
#       with the number that differ and the box around them.
#   pixels.py save --window ID FILE           the window as a PNG, to look at
#   pixels.py close ID                        a WM_DELETE_WINDOW message, as a window manager sends
#   pixels.py icon --window ID PNG...         the window's _NET_WM_ICON holds a picture of the size
#       of one of the PNGs (RGBA) at least, and every picture of such a size shows that PNG (alpha
#       and premultiplied colour within 3); otherwise status 1, with what was found
import hashlib
import struct
import sys
import time
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, ihdr, idat = 8, None, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])[0]:
            raise ValueError(f"{path}: bad CRC in {kind!r}")
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + n
    if ihdr is None:
        raise ValueError(f"{path}: no IHDR")
    return ihdr, idat


class Image:
    """RGB pixels, row by row, and the scale from window units to them."""

    def __init__(self, w, h, rgb, scale):
        self.w, self.h, self.rgb, self.scale = w, h, rgb, scale

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.rgb[i:i + 3])


def png_pixels(path):
    """Width, height, bytes per pixel (3 or 4) and the unfiltered pixels, row by row."""
    (w, h, depth, ctype, _, _, interlace), idat = read_png(path)
    if depth != 8 or ctype not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB/RGBA without interlace is read here")
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    out = bytearray()
    prev = bytearray(stride)
    pos = 0
    for _ in range(h):
        ftype, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        out += line
    return w, h, bpp, out


def png_image(path, scale):
    w, h, bpp, px = png_pixels(path)
    if bpp == 3:
        return Image(w, h, px, scale)
    out = bytearray(w * h * 3)
    out[0::3], out[1::3], out[2::3] = px[0::4], px[1::4], px[2::4]
    return Image(w, h, out, scale)


def window_image(wid, scale):
    from Xlib import X, display

    d = display.Display()
    try:
        win = d.create_resource_object("window", wid)
        g = win.get_geometry()
        raw = win.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    finally:
        d.close()
    # A 24-bit visual on 32-bit pixels, blue green red and a pad byte (what Xvfb serves).
    out = bytearray(g.width * g.height * 3)
    out[0::3], out[1::3], out[2::3] = raw[2::4], raw[1::4], raw[0::4]
    return Image(g.width, g.height, out, scale)


def colour(text):
    v = int(text, 16)
    return (v >> 16) & 255, (v >> 8) & 255, v & 255


def near(a, b, tol):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def hexof(c):
    return "%02x%02x%02x" % c


def device(img, x, y):
    # The device pixel at the middle of window unit (x, y).
    return min(int((x + 0.5) * img.scale), img.w - 1), min(int((y + 0.5) * img.scale), img.h - 1)


def box_of(img, text):
    x0, y0, x1, y1 = (float(v) for v in text.split(","))
    return (int(x0 * img.scale), int(y0 * img.scale), min(int(x1 * img.scale), img.w),
            min(int(y1 * img.scale), img.h))


def digest(img, text):
    x0, y0, x1, y1 = box_of(img, text)
    h = hashlib.sha1(f"{x1 - x0}x{y1 - y0}".encode())
    for y in range(y0, y1):
        i = (y * img.w + x0) * 3
        h.update(img.rgb[i:i + (x1 - x0) * 3])
    return h.hexdigest()[:16]


def run_check(img, spec):
    """None when the check holds, else what was seen."""
    if "#" in spec:
        box, want = spec.split("#", 1)
        got = digest(img, box)
        return None if got == want else f"digest {got}"
    if "~" in spec:
        box, rest = spec.split("~", 1)
        negate = box.endswith("!")
        x0, y0, x1, y1 = (float(v) for v in box.rstrip("!").split(","))
        want, _, least = rest.partition(":")
        want = colour(want)
        least = 1 if negate else int(least or 1)
        n = 0
        for y in range(int(y0 * img.scale), min(int(y1 * img.scale), img.h)):
            for x in range(int(x0 * img.scale), min(int(x1 * img.scale), img.w)):
                if near(img.at(x, y), want, 24):
                    n += 1
        ok = n == 0 if negate else n >= least
        return None if ok else f"{n} pixels near the colour"
    point, _, want = spec.partition("=")
    negate = point.endswith("!")
    x, y = (float(v) for v in point.rstrip("!").split(","))
    got = img.at(*device(img, x, y))
    ok = near(got, colour(want), 3) != negate
    return None if ok else f"saw {hexof(got)}"


def parse_source(args):
    """The image source and scale of --png/--window/--scale, the wait, and the other arguments."""
    source = scale = None
    wait = 0.0
    origin = (0, 0)
    checks = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("--png", "--window", "--scale", "--wait", "--origin"):
            v = args[i + 1]
            i += 2
            if a == "--png":
                source = lambda s, p=v: png_image(p, s)
            elif a == "--window":
                source = lambda s, w=int(v, 0): window_image(w, s)
            elif a == "--scale":
                scale = float(v)
            elif a == "--origin":
                origin = tuple(int(n) for n in v.split(","))
            else:
                wait = float(v)
            continue
        checks.append(a)
        i += 1
    if source is not None and origin != (0, 0):
        source = lambda s, whole=source: cropped(whole(s), *origin)
    return source, scale, wait, checks


def cropped(img, x0, y0):
    w, h = img.w - x0, img.h - y0
    rgb = bytearray()
    for y in range(y0, img.h):
        rgb += img.rgb[(y * img.w + x0) * 3:(y + 1) * img.w * 3]
    return Image(w, h, rgb, img.scale)


def check(args):
    source, scale, wait, checks = parse_source(args)
    if source is None or not checks:
        sys.exit("check: a source and at least one check are needed")
    deadline = time.monotonic() + wait
    while True:
        try:
            img = source(scale or 1.0)
            failed = [(c, r) for c in checks if (r := run_check(img, c)) is not None]
        except Exception as e:  # a window not mapped yet, or gone
            failed = [("read", str(e))]
        if not failed or time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    for c, r in failed:
        print(f"  {c}: {r}", file=sys.stderr)
    return 1 if failed else 0


def write_png(img, path):
    rows = bytearray()
    for y in range(img.h):
        rows += b"\0" + img.rgb[y * img.w * 3:(y + 1) * img.w * 3]

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", img.w, img.h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))
    return 0


def compare(args):
    if len(args) < 2:
        sys.exit("compare: two PNG files are needed")
    a_path, b_path, rest = args[0], args[1], args[2:]
    skips, within, allow = [], 0, 0
    while rest:
        if len(rest) < 2 or rest[0] not in ("--skip", "--within", "--allow"):
            sys.exit(f"compare: unknown argument {rest[0]}")
        if rest[0] == "--skip":
            skips.append(rest[1])
        elif rest[0] == "--within":
            within = int(rest[1])
        else:
            allow = int(rest[1])
        rest = rest[2:]
    try:
        a_head, b_head = read_png(a_path)[0], read_png(b_path)[0]
    except (OSError, ValueError) as e:
        print(f"  {e}", file=sys.stderr)
        return 1
    if a_head != b_head:
        print(f"  {a_path}: {a_head[:5]}, {b_path}: {b_head[:5]} (width height depth colour-type)",
              file=sys.stderr)
        return 1
    a, b = png_image(a_path, 1.0), png_image(b_path, 1.0)
    boxes = [box_of(a, t) for t in skips]
    differ, x0, y0, x1, y1 = 0, a.w, a.h, -1, -1
    for y in range(a.h):
        row = y * a.w * 3
        ar, br = a.rgb[row:row + a.w * 3], b.rgb[row:row + a.w * 3]
        if ar == br:
            continue
        for x in range(a.w):
            i = x * 3
            if max(abs(ar[i + k] - br[i + k]) for k in range(3)) <= within:
                continue
            if any(bx0 <= x < bx1 and by0 <= y < by1 for bx0, by0, bx1, by1 in boxes):
                continue
            differ += 1
            x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
    if differ > allow:
        print(f"  {differ} pixels differ (at most {allow} may), within {x0},{y0},{x1 + 1},{y1 + 1}",
              file=sys.stderr)
        return 1
    return 0


def close(wid):
    from Xlib import X, display, protocol

    d = display.Display()
    win = d.create_resource_object("window", wid)
    protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
    ev = protocol.event.ClientMessage(window=win, client_type=protocols,
                                      data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    win.send_event(ev, event_mask=X.NoEventMask)
    d.sync()
    d.close()
    return 0


def icon(wid, pngs):
    from Xlib import display

    d = display.Display()
    try:
        win = d.create_resource_object("window", wid)
        prop = win.get_full_property(d.intern_atom("_NET_WM_ICON"), 0)
    finally:
        d.close()
    if prop is None or len(prop.value) < 2:
        print("the window has no _NET_WM_ICON", file=sys.stderr)
        return 1
    want = {}
    for path in pngs:
        w, h, bpp, px = png_pixels(path)
        if bpp != 4:
            sys.exit(f"{path}: the icon should have an alpha channel")
        want[(w, h)] = (path, px)
    vals, pos, compared, bad = list(prop.value), 0, 0, []
    sizes = []
    while pos + 2 <= len(vals):
        w, h = vals[pos], vals[pos + 1]
        data = vals[pos + 2:pos + 2 + w * h]
        pos += 2 + w * h
        sizes.append(f"{w}x{h}")
        if (w, h) not in want or len(data) != w * h:
            continue
        path, px = want[(w, h)]
        compared += 1
        worst = 0
        for i, argb in enumerate(data):
            r, g, b, a = px[4 * i:4 * i + 4]
            got = ((argb >> 24) & 255, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255)
            ga = got[0]
            # Straight colour means nothing where a pixel is (nearly) clear: compare premultiplied.
            diff = max(abs(ga - a), *(abs(x * ga // 255 - y * a // 255) for x, y in zip(got[1:], (r, g, b))))
            worst = max(worst, diff)
        if worst > 3:
            bad.append(f"{w}x{h} differs from {path} by up to {worst}")
    if not compared:
        print(f"_NET_WM_ICON holds {' '.join(sizes)}, none of the PNGs' sizes", file=sys.stderr)
        return 1
    for b in bad:
        print(b, file=sys.stderr)
    return 1 if bad else 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "png-info":
        (w, h, depth, ctype, _, _, interlace), _ = read_png(argv[1])
        print(w, h, depth, ctype, interlace)
        return 0
    if argv and argv[0] == "check":
        return check(argv[1:])
    if argv and argv[0] == "digest":
        source, scale, _, rest = parse_source(argv[1:])
        if source is None or len(rest) != 1:
            sys.exit("digest: a source and one box are needed")
        print(digest(source(scale or 1.0), rest[0]))
        return 0
    if argv and argv[0] == "compare":
        return compare(argv[1:])
    if len(argv) == 4 and argv[0] == "save" and argv[1] == "--window":
        return write_png(window_image(int(argv[2], 0), 1.0), argv[3])
    if len(argv) >= 4 and argv[0] == "icon" and argv[1] == "--window":
        return icon(int(argv[2], 0), argv[3:])
    if len(argv) == 2 and argv[0] == "close":
        return close(int(argv[1], 0))
    sys.exit(__doc__ or "usage: see the head of pixels.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
