#!/usr/bin/env python3
# Watches a windowed program from outside, for bench/window.sh: starts it, polls the X server until
# its window is mapped and then until the window shows an expected pixel, and optionally reads its
# CPU time and the X server's from /proc over a span, and its peak memory. Prints one line of
# key=value figures. Nothing is asked of the program itself.
#
#   window_probe.py --pixel X,Y=RRGGBB [--xserver PID] [--settle S] [--seconds N] [--grace S]
#                   -- PROGRAM ARGS...
#   X,Y: window pixel; RRGGBB: its colour once the first frame is shown (each channel within 3).
#   --seconds N: measure CPU over N seconds, starting --settle S seconds after the first frame.
#   --grace S: after measuring, give the program S seconds to end by itself before SIGTERM.
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display, error

HZ = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """utime + stime of the whole process (all its threads), in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def sched_ms(pid):
    """Time on a CPU and time waiting for one, summed over the process's live threads, in ms."""
    run = wait = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                r, w = f.read().split()[:2]
        except OSError:  # the thread ended meanwhile
            continue
        run, wait = run + int(r), wait + int(w)
    return run / 1e6, wait / 1e6


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def find_window(d, pid, pid_atom):
    """A viewable top-level window whose _NET_WM_PID is pid, or None."""
    for w in d.screen().root.query_tree().children:
        try:
            prop = w.get_full_property(pid_atom, Xatom.CARDINAL)
            if prop and prop.value[0] == pid and w.get_attributes().map_state == X.IsViewable:
                return w
        except error.XError:  # gone between the listing and the question
            continue
    return None


def pixel_of(w, x, y):
    """The window's pixel as 0xRRGGBB (24- and 32-bit TrueColor, little-endian server)."""
    img = w.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
    b, g, r = img.data[0], img.data[1], img.data[2]
    return r << 16 | g << 8 | b


def near(a, b, tol=3):
    return all(abs((a >> s & 255) - (b >> s & 255)) <= tol for s in (0, 8, 16))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pixel", required=True)
    ap.add_argument("--xserver", type=int)
    ap.add_argument("--settle", type=float, default=1.0)
    ap.add_argument("--seconds", type=float, default=0)
    ap.add_argument("--grace", type=float, default=0)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("argv", nargs=argparse.REMAINDER)
    o = ap.parse_args()
    argv = o.argv[1:] if o.argv[:1] == ["--"] else o.argv
    at, want = o.pixel.split("=")
    px, py = (int(v) for v in at.split(","))
    want = int(want, 16)

    d = display.Display()
    pid_atom = d.intern_atom("_NET_WM_PID")
    figures = {}
    t0 = time.monotonic()  # just before the fork and exec
    # The figures line is the only output; what the program says on stderr follows it, named.
    said = tempfile.TemporaryFile()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=said)
    polls = 0
    try:
        # The window is looked for again whenever it cannot be read: SDL replaces its first
        # window with a new one when the renderer it picks needs OpenGL.
        win, seen, failures = None, None, 0
        while True:
            if win is None:
                win = find_window(d, p.pid, pid_atom)
                if win is not None and "mapped_ms" not in figures:
                    figures["mapped_ms"] = (time.monotonic() - t0) * 1e3
            if win is not None:
                try:
                    seen = pixel_of(win, px, py)
                except error.XError:
                    failures, win = failures + 1, None
            polls += 1
            if seen is not None and near(seen, want):
                break
            if p.poll() is not None or time.monotonic() - t0 > o.timeout:
                raise SystemExit(f"window_probe: {argv[0]}: no first frame; ({px},{py}) read "
                                 f"{'nothing' if seen is None else f'{seen:06x}'}, not {want:06x} "
                                 f"({failures} reads failed, exit status {p.returncode})")
            time.sleep(0.002)
        t1 = time.monotonic()
        figures["first_frame_ms"] = (t1 - t0) * 1e3
        figures["oncpu_ms"], figures["runq_ms"] = sched_ms(p.pid)
        figures["poll_ms"] = (t1 - t0) * 1e3 / polls  # the resolution of both times

        if o.seconds > 0:
            time.sleep(o.settle)
            c0, s0 = cpu_ticks(p.pid), sched_ms(p.pid)[0]
            x0 = cpu_ticks(o.xserver) if o.xserver else 0
            w0 = time.monotonic()
            time.sleep(o.seconds)
            c1, s1 = cpu_ticks(p.pid), sched_ms(p.pid)[0]
            x1 = cpu_ticks(o.xserver) if o.xserver else 0
            span = time.monotonic() - w0
            figures["span_s"] = span
            figures["cpu_pct"] = 100 * (c1 - c0) / HZ / span
            # The same from the scheduler's nanoseconds (threads that ended meanwhile are missed).
            figures["sched_cpu_pct"] = 100 * (s1 - s0) / 1e3 / span
            if o.xserver:
                figures["xserver_cpu_pct"] = 100 * (x1 - x0) / HZ / span
            figures["vmhwm_kb"] = status_kb(p.pid, "VmHWM")
            figures["vmrss_kb"] = status_kb(p.pid, "VmRSS")
            figures["threads"] = status_kb(p.pid, "Threads")
    finally:
        if p.poll() is None and o.grace > 0:
            try:
                p.wait(o.grace)
            except subprocess.TimeoutExpired:
                pass
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        said.seek(0)
        name = " ".join(os.path.basename(a) for a in argv)
        for line in said.read().decode(errors="replace").splitlines():
            print(f"{name}: {line}", file=sys.stderr)
    figures["exit"] = p.returncode
    print(" ".join(f"{k}={v:.2f}" if isinstance(v, float) else f"{k}={v}" for k, v in figures.items()))


if __name__ == "__main__":
    main()
