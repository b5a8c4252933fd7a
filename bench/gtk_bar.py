#!/usr/bin/env python3
# The GTK3 peer of bench/window.sh: a window of the launcher's size with a progress bar that
# pulses 30 times a second (--pulse), or the same window at rest (--rest). Its background is a
# plain colour, 204060, so that the probe sees its first frame at (10, 10). Ends on SIGTERM or
# after --seconds.
#   gtk_bar.py [--pulse | --rest] [--seconds N]
import argparse
import signal

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk, Gdk  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    mode = ap.add_mutually_exclusive_group()
    mode.add_argument("--pulse", action="store_true", default=True)
    mode.add_argument("--rest", action="store_true")
    ap.add_argument("--seconds", type=float, default=0)
    o = ap.parse_args()

    css = Gtk.CssProvider()
    css.load_from_data(b"window { background-color: #204060; } progressbar { margin: 0 36px; }"
                      b" progressbar trough, progressbar progress { min-height: 14px; }")
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    win = Gtk.Window(title="gtk progress bar")
    win.set_default_size(900, 580)
    win.set_resizable(False)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    bar = Gtk.ProgressBar()
    bar.set_pulse_step(1 / 90)  # across in three seconds, as the launcher's highlight
    box.pack_start(bar, False, False, 160)
    win.add(box)
    win.connect("destroy", Gtk.main_quit)
    if not o.rest:
        GLib.timeout_add(1000 // 30, lambda: bar.pulse() or True)
    if o.seconds > 0:
        GLib.timeout_add(int(o.seconds * 1000), lambda: Gtk.main_quit() or False)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: Gtk.main_quit() or False)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
