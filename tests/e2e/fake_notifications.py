#!/usr/bin/env python3
# A stand-in for the desktop's notification service on the session bus: it owns
# org.freedesktop.Notifications, answers as a real one does, and writes one line per Notify call
# to the file it is given: app name, summary and body, separated by tabs. It writes READY_FILE once
# it owns the name.
#   fake_notifications.py NOTES_FILE READY_FILE
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Service(dbus.service.Object):
    def __init__(self, bus, notes):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.notes = notes
        self.last = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        with open(self.notes, "a", encoding="utf-8") as f:
            f.write(f"{app}\t{summary}\t{body}\n")
        self.last += 1
        return self.last

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "vesk tests", "1", "1.2")


def main():
    notes, ready = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Service(bus, notes)
    open(ready, "w").close()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
