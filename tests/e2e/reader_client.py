# The screen reader's side of reader_test.sh: an AT-SPI client (pyatspi) that finds the launcher
# on the accessibility bus, reads its screens and presses its buttons. Each check prints
# "ok: …" or "FAIL: …"; the exit status is the number of failures.
#   reader_client.py WINDOW_ID start|fail|again|pick (again: a reader that comes back to the done
#   screen; pick: the all-games program's picker)
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

from checks import check, done  # noqa: E402

wid, phase = sys.argv[1], sys.argv[2]
heard = []


def pump():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def within(secs, fn):
    end = time.monotonic() + secs
    while True:
        try:
            v = fn()
        except Exception:  # an object of a screen that went: asked again
            v = None
        if v or time.monotonic() > end:
            return v
        pump()
        time.sleep(0.05)


def app():
    d = pyatspi.Registry.getDesktop(0)
    for i in range(d.childCount):
        a = d.getChildAtIndex(i)
        if a is not None and a.name == "vesk":
            return a
    return None


def things(frame):
    return [frame.getChildAtIndex(i) for i in range(frame.childCount)]


def named(frame, role, name):
    for t in things(frame):
        if t.getRole() == role and t.name == name:
            return t
    return None


def focused(frame):
    return [t.name for t in things(frame) if t.getState().contains(pyatspi.STATE_FOCUSED)]


def key(k):
    subprocess.run(["xdotool", "key", "--window", wid, k], check=True)


focusEvents = []
pyatspi.Registry.registerEventListener(lambda e: heard.append(str(e.any_data)), "object:announcement")
pyatspi.Registry.registerEventListener(lambda e: e.detail1 and focusEvents.append(e.source.name),
                                       "object:state-changed:focused")

a = within(20, app)
if not check("the application is found by its name", a is not None):
    sys.exit(1)
frame = within(10, lambda: a.childCount == 1 and a.getChildAtIndex(0))
title = "Vesk launcher" if phase == "pick" else "vesk installer"
check("its frame carries the window's title", frame is not None and title in frame.name)
check("the frame is a frame", frame is not None and frame.getRole() == pyatspi.ROLE_FRAME)
def tabs(selected=False):
    return [t.name for t in things(frame) if t.getRole() == pyatspi.ROLE_PAGE_TAB and
            (not selected or t.getState().contains(pyatspi.STATE_SELECTED))]


if phase == "pick":
    within(10, tabs)
    print("tabs:", tabs())
    check("the picker's tabs are read, 'All games' the one shown",
          "All games" in tabs() and "N64" in tabs() and tabs(True) == ["All games"])
    check("the tab 'N64' is pressed through its action",
          named(frame, pyatspi.ROLE_PAGE_TAB, "N64").queryAction().doAction(0))
    check("'N64' is the tab shown now", within(10, lambda: tabs(True) == ["N64"]))
    games = [t.name for t in things(frame) if t.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    print("games:", games)
    check("the list reads the N64 games only", "Basalt Keep" in games and "Amber Ruñ" not in games)
    check("a game is chosen through its action",
          named(frame, pyatspi.ROLE_PUSH_BUTTON, "Basalt Keep").queryAction().doAction(0))
    said = within(15, lambda: [t.name for t in things(frame) if t.getRole() == pyatspi.ROLE_STATUS_BAR])
    print("message line:", said, "announced:", heard)
    check("the pick's outcome is on the message line and announced",
          bool(said) and within(5, lambda: any(s in heard for s in said)))
    done()

if phase == "again":
    check("a reader that comes back reads the screen shown now",
          within(10, lambda: named(frame, pyatspi.ROLE_HEADING, "Ready to play")))
    done()
build = within(10, lambda: named(frame, pyatspi.ROLE_PUSH_BUTTON, "Build my vesk"))
check("the start screen has its main button", build is not None)
buttons = [t.name for t in things(frame) if t.getRole() == pyatspi.ROLE_PUSH_BUTTON]
print("buttons:", buttons)
for name in ("Choose folder…", "Change…", "Build my vesk"):
    b = named(frame, pyatspi.ROLE_PUSH_BUTTON, name)
    st = b.getState() if b else None
    check(f"'{name}' is there, enabled and focusable",
          st is not None and st.contains(pyatspi.STATE_ENABLED) and st.contains(pyatspi.STATE_FOCUSABLE))
check("the card headings are read", named(frame, pyatspi.ROLE_HEADING, "YOUR GAME") is not None)
check("no button is focused before Tab", focused(frame) == [])

if phase == "start":
    key("Tab")
    check("Tab: the first button is reported focused",
          within(10, lambda: focused(frame) == ["Choose folder…"]))
    key("Tab")
    check("Tab again: focus moves to the next", within(10, lambda: focused(frame) == ["Change…"]))
    check("each move of the focus is told as an event",
          within(10, lambda: focusEvents[-2:] == ["Choose folder…", "Change…"]))
    # The reader moves the focus: the keyboard's ring goes with it, and Tab goes on from there.
    check("the reader grabs the focus for the main button", build.queryComponent().grabFocus())
    check("the main button is reported focused", within(10, lambda: focused(frame) == ["Build my vesk"]))
    key("shift+Tab")
    check("Shift+Tab goes back from where the reader put the focus",
          within(10, lambda: focused(frame) == ["Change…"]))

act = build.queryAction()
check("the main button's action is a click", act.nActions == 1 and act.getName(0) == "click")
check("pressing it through its action is taken", act.doAction(0))

if phase == "start":
    check("the work screen comes", within(15, lambda: named(frame, pyatspi.ROLE_HEADING, "Building your vesk")))
    values = set()
    last = 0.0

    def bar():
        global last
        p = [t for t in things(frame) if t.getRole() == pyatspi.ROLE_PROGRESS_BAR]
        if not p:
            return "done" if named(frame, pyatspi.ROLE_HEADING, "Ready to play") else None
        v = p[0].queryValue()
        values.add((v.currentValue, v.maximumValue))
        last = max(last, v.currentValue)
        return None

    within(40, bar)
    print("progress values seen:", sorted(values))
    check("the progress value rises through the steps (of 4)",
          len([v for v in values if v[1] == 4]) >= 3 and last >= 4)
    check("the done screen comes", within(20, lambda: named(frame, pyatspi.ROLE_HEADING, "Ready to play")))
    pump()
    steps = [h for h in heard if "Step number" in h]
    print("announced:", heard)
    check("the step text changes are announced", len(steps) >= 2)
else:
    check("the fail screen comes", within(20, lambda: named(frame, pyatspi.ROLE_HEADING, "The build stopped")))
    texts = [t.queryText().getText(0, -1) for t in things(frame) if t.getRole() == pyatspi.ROLE_LABEL]
    print("texts:", texts)
    check("the reason is read as text", any("exit" in t or "status 3" in t for t in texts))
    check("the setup's last words are read", any("no compiler named frobcc here" in t for t in texts))
    head = named(frame, pyatspi.ROLE_HEADING, "The build stopped").queryText()
    check("a text's parts by character offsets",
          head.characterCount == 17 and head.getText(4, 9) == "build" and head.getText(10, -1) == "stopped")
    check("offsets out of order or out of range give nothing",
          head.getText(9, 4) == "" and head.getText(40, 50) == "" and head.getText(-3, 2) == "")
    tryAgain = named(frame, pyatspi.ROLE_PUSH_BUTTON, "Try again")
    check("'Try again' is there to press", tryAgain is not None)

done()
