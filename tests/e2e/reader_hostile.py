# A careless or hostile client of the launcher on the accessibility bus, for reader_test.sh: raw
# D-Bus calls (Gio), as no reader library would send them. Each check prints "ok: …" or
# "FAIL: …"; the exit status is the number of failures.
#   reader_hostile.py start   the start screen: a folder whose name is not UTF-8 read in the chooser,
#                             wrong calls answered with errors, the build folder in Japanese read
#                             by character offsets, then Build pressed 50 times with a press of
#                             another button of the same frame straight after it
#   reader_hostile.py hit N   N clients that each ask once and quit without waiting for the answer
#   reader_hostile.py find    the window is found under the registry's desktop and read
import sys
import time

from gi.repository import Gio, GLib

from checks import check, done  # noqa: E402

A11Y = "org.a11y.atspi."
PROPS = "org.freedesktop.DBus.Properties"
FRAME = "/org/a11y/atspi/accessible/frame"


def connect():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), 0, 5000, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


bus = connect()


def call(dest, path, iface, method, args=None, timeout=10000):
    """The reply's values, or the error's D-Bus name."""
    try:
        return bus.call_sync(dest, path, iface, method, args, None, 0, timeout, None).unpack()
    except GLib.Error as e:
        return Gio.DBusError.get_remote_error(e) or e.message


def app():
    kids = call(A11Y + "Registry", "/org/a11y/atspi/accessible/root", A11Y + "Accessible", "GetChildren")
    for name, path in kids[0] if isinstance(kids, tuple) else []:
        if call(name, path, PROPS, "Get", GLib.Variant("(ss)", (A11Y + "Accessible", "Name"))) == ("vesk",):
            return name
    return None


def within(secs, fn):
    end = time.monotonic() + secs
    while True:
        v = fn()
        if v or time.monotonic() > end:
            return v
        time.sleep(0.05)


phase = sys.argv[1]
if phase == "hit":
    # Each on a connection of its own, gone before the launcher has answered.
    me = within(20, app)
    for _ in range(int(sys.argv[2])):
        c = connect()
        m = Gio.DBusMessage.new_method_call(me, FRAME, A11Y + "Accessible", "GetRole")
        m.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        c.send_message(m, Gio.DBusSendMessageFlags.NONE)
        c.flush_sync(None)
        c.close_sync(None)
    sys.exit(0)

me = within(20, app)
if not check("the application is found on the bus", me is not None):
    sys.exit(1)
if phase == "find":
    n = call(me, FRAME, PROPS, "Get", GLib.Variant("(ss)", (A11Y + "Accessible", "ChildCount")))
    check("its window is read", isinstance(n, tuple) and n[0] > 0)
    done()


def things():
    """(path, role name, name) of the frame's children as they are now."""
    out = []
    n = call(me, FRAME, PROPS, "Get", GLib.Variant("(ss)", (A11Y + "Accessible", "ChildCount")))
    for i in range(n[0] if isinstance(n, tuple) else 0):
        path = "/org/a11y/atspi/accessible/n%d" % i
        role = call(me, path, A11Y + "Accessible", "GetRoleName")
        name = call(me, path, PROPS, "Get", GLib.Variant("(ss)", (A11Y + "Accessible", "Name")))
        if isinstance(role, tuple) and isinstance(name, tuple):
            out.append((path, role[0], name[0]))
    return out


def named(name):
    return next((p for p, _, n in things() if n == name), None)


def press(name):
    p = named(name)
    return p is not None and call(me, p, A11Y + "Action", "DoAction", GLib.Variant("(i)", (0,))) == (True,)


# The chooser lists the home folder, where one folder's name is Latin-1, not UTF-8: read over a
# bus that takes only UTF-8, its letter that is not one is U+FFFD.
check("the folder chooser opens through its button", within(10, lambda: press("Choose folder…")))
check("it goes home through its place", within(10, lambda: press("Home")))
# The folder is read on a task and its rows come in batches: wait for both names, not the first.
both = {"J\ufffdrgen", "Jürgen 日本"}


def jrows():
    return [n for _, _, n in things() if n.startswith("J") and "rgen" in n]


rows = within(10, lambda: (lambda r: r if both <= set(r) else None)(jrows())) or jrows()
print("rows:", rows)
check("the folder that is not UTF-8 is read, its Latin-1 letter as U+FFFD", "J\ufffdrgen" in (rows or []))
check("the folder in Japanese is read whole", "Jürgen 日本" in (rows or []))
check("Back leaves the chooser", within(10, lambda: press("Back")))
check("the start screen is back", within(10, lambda: named("Build my vesk") is not None))

# Calls no reader library sends: each gets an error or a plain answer, never a crash.
start = things()
label = next(p for p, r, _ in start if r == "label")
button = next(p for p, r, _ in start if r == "push button")
wrong = [
    (FRAME, A11Y + "Accessible", "GetChildAtIndex", GLib.Variant("(s)", ("0",)), "org.freedesktop.DBus.Error.InvalidArgs"),
    (FRAME, A11Y + "Accessible", "NoSuchMethod", None, "org.freedesktop.DBus.Error.UnknownMethod"),
    (FRAME, "org.example.NoSuch", "GetRole", None, "org.freedesktop.DBus.Error.UnknownInterface"),
    (FRAME, PROPS, "Get", GLib.Variant("(ss)", (A11Y + "Accessible", "NoSuch")), "org.freedesktop.DBus.Error.UnknownProperty"),
    (FRAME, PROPS, "Set", GLib.Variant("(ssv)", (A11Y + "Accessible", "Name", GLib.Variant("s", "x"))),
     "org.freedesktop.DBus.Error.PropertyReadOnly"),
    ("/org/a11y/atspi/accessible/n99999999999999999999", A11Y + "Accessible", "GetRole", None,
     "org.freedesktop.DBus.Error.UnknownObject"),
    (label, A11Y + "Action", "DoAction", GLib.Variant("(i)", (0,)), "org.freedesktop.DBus.Error.UnknownInterface"),
    (button, A11Y + "Action", "DoAction", GLib.Variant("(i)", (-1,)), (False,)),
    (button, A11Y + "Action", "DoAction", GLib.Variant("(i)", (2**31 - 1,)), (False,)),
    (label, A11Y + "Text", "GetText", GLib.Variant("(ii)", (-2**31, 2**31 - 1)), ("",)),
    (label, A11Y + "Text", "GetCharacterAtOffset", GLib.Variant("(i)", (2**31 - 1,)), (0,)),
    (FRAME, A11Y + "Component", "GetAccessibleAtPoint", GLib.Variant("(iiu)", (-2**31, 2**31 - 1, 7)),
     (("", "/org/a11y/atspi/null"),)),
]
for path, iface, method, args, want in wrong:
    got = call(me, path, iface, method, args)
    check(f"{iface.rsplit('.', 1)[1]}.{method}{args if args is not None else '()'}: {want}", got == want)

# Texts are counted in characters, not bytes: the build folder's path holds "Jürgen 日本".
where = next(((p, n) for p, r, n in things() if r == "label" and "日本" in n), None)
check("the build folder in Japanese is read whole", where is not None)
if where:
    path, text = where
    T = A11Y + "Text"
    count = call(me, path, PROPS, "Get", GLib.Variant("(ss)", (T, "CharacterCount")))
    check(f"its character count is {len(text)}", count == (len(text),))
    at = text.index("日")
    word = text.split(" ")[-1]
    start = len(text) - len(word)
    cases = [
        ("GetText", (at, at + 2), "(ii)", ("日本",)),
        ("GetCharacterAtOffset", (at,), "(i)", (ord("日"),)),
        ("GetTextAtOffset", (at, 0), "(iu)", ("日", at, at + 1)),
        ("GetTextBeforeOffset", (at, 0), "(iu)", (" ", at - 1, at)),
        ("GetTextAfterOffset", (at, 0), "(iu)", ("本", at + 1, at + 2)),
        ("GetTextAtOffset", (at, 1), "(iu)", (word, start, len(text))),
        ("GetTextAtOffset", (len(text), 1), "(iu)", (word, start, len(text))),
        ("GetTextAtOffset", (0, 5), "(iu)", (text, 0, len(text))),
        ("GetTextBeforeOffset", (0, 5), "(iu)", ("", 0, 0)),
        ("GetStringAtOffset", (at, 3), "(iu)", (text, 0, len(text))),
        ("GetStringAtOffset", (at, 1), "(iu)", (word, start, len(text))),
        ("GetTextAtOffset", (-1, 0), "(iu)", ("", 0, 0)),
        ("GetTextAtOffset", (2**31 - 1, 0), "(iu)", ("", 0, 0)),
        ("GetTextAtOffset", (0, 7), "(iu)", "org.freedesktop.DBus.Error.InvalidArgs"),
        ("GetStringAtOffset", (0, 2**32 - 1), "(iu)", "org.freedesktop.DBus.Error.InvalidArgs"),
    ]
    for method, args, sig, want in cases:
        got = call(me, path, T, method, GLib.Variant(sig, args))
        check(f"{method}{args}: {want!r}", got == want)

# Build, then Choose folder… of the same start screen before the window drew again: the build
# runs, and the chooser does not open over it.
build, choose = named("Build my vesk"), named("Choose folder…")
loop = GLib.MainLoop()
answers = []


def answered(conn, res):
    # Once the build began, the start screen's things are gone: an error is an answer too.
    try:
        answers.append(conn.call_finish(res).unpack())
    except GLib.Error as e:
        answers.append(Gio.DBusError.get_remote_error(e))
    if len(answers) == 51:
        loop.quit()


for path in [build] * 50 + [choose]:
    bus.call(me, path, A11Y + "Action", "DoAction", GLib.Variant("(i)", (0,)), None, 0, 10000, None, answered)
loop.run()
check("every press of the storm is answered", len(answers) == 51)
check("the work screen comes", within(15, lambda: named("Building your vesk") is not None))
time.sleep(1)
print("then:", [n for _, _, n in things()])
check("the chooser asked in the same frame did not open over the build", named("Choose this folder") is None)
check("the build ends on the done screen", within(30, lambda: named("Ready to play") is not None))
done()
