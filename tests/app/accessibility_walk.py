#!/usr/bin/python3
# What a screen reader sees of QBSetup, read on the accessibility bus: the
# program runs with its demonstration unit, this script walks the guide,
# the settings window, a message and then the Units window (its controls,
# and a row its search finds, read through the table) through the bus alone (pressing buttons
# by their accessible actions) and holds every window's controls to one
# table of (window, role, name): each must be there, named from its label in
# the language of the moment. The names come from the program's own texts
# (qbpack text), so the table holds in every language; the walk switches
# from English to Czech through the language menu, as a user would.
#
# Usage: accessibility_walk.py PROGRAM QBPACK
# Prints one line per check and "N passed, N failed" at the end; exit 1 on
# any failure.
import os
import re
import subprocess
import sys
import time

import pyatspi

PROGRAM, QBPACK = sys.argv[1], sys.argv[2]
passed = failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
    print(("ok     " if ok else "FAILED ") + what, flush=True)
    return ok


def text(lang, number):
    out = subprocess.run([QBPACK, "text", PROGRAM, lang, str(number)],
                         capture_output=True, text=True, check=True).stdout
    return out.rstrip("\n")


def plain(t):
    """A text as it is drawn: no tags, no accelerator marks, blanks once."""
    t = re.sub(r"</?[BIUCbiuc][^>]*>", "", t)
    t = t.replace("&&", "\x01").replace("&", "").replace("\x01", "&")
    t = t.replace("&lt;", "<").replace("&gt;", ">").replace("~", " ")
    return " ".join(t.split())


def label(lang, number):
    return plain(text(lang, number)).rstrip(": ")


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def wait_for(predicate, what, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = predicate()
        except Exception:  # the tree changes under the walk
            found = None
        if found:
            return found
        time.sleep(0.2)
    check(False, "waited for " + what)
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "QBSetup":
            return app
    return None


def window(role, name_part):
    app = application()
    if app is None:
        return None
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.getRoleName() == role and name_part in w.name and \
                w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


def control(win, role, name):
    for acc in walk(win):
        if acc.getRoleName() == role and " ".join(acc.name.split()) == name and \
                acc.getState().contains(pyatspi.STATE_SHOWING):
            return acc
    return None


def states(acc):
    return acc.getState()


def press(acc, what):
    if acc is None:
        return check(False, "press " + what + ": not found")
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "Toggle", "press", "click"):
            action.doAction(i)
            return True
    return check(False, "press " + what + ": no press action")


def accessible_text(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return ""


def hold_to_table(win, title, rows):
    """Every row (role, name, expected states, states that must be absent)."""
    for role, name, present, absent in rows:
        acc = control(win, role, name)
        if not check(acc is not None, "%s: %s %r" % (title, role, name)):
            continue
        st = states(acc)
        for s in present:
            check(st.contains(s), "%s: %r is %s" % (title, name, pyatspi.stateToString(s)))
        for s in absent:
            check(not st.contains(s), "%s: %r is not %s" % (title, name, pyatspi.stateToString(s)))


def holds_text(acc, wanted, what):
    """The drawn text, as the accessible text and the name, holds wanted."""
    got = " ".join(accessible_text(acc).split())
    check(wanted in got, "%s: the text holds %r (it is %r)" % (what, wanted, got))
    check(wanted in " ".join(acc.name.split()), "%s: the name holds it" % what)


def static_text_holding(win, wanted):
    for acc in walk(win):
        if acc.getRoleName() == "label" and wanted in " ".join(accessible_text(acc).split()):
            return acc
    return None


def menu_open():
    """A popup menu of the program is on the screen: an X window of the
    program without a title of its own (the menu takes the program's name),
    mapped and larger than Qt's helper windows."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "QBSetup": \("QBSetup" "QBSetup"\)\s+(\d+)x(\d+)', line)
        if not m or int(m.group(2)) < 8:
            continue
        info = subprocess.run(["xwininfo", "-id", m.group(1)], capture_output=True, text=True).stdout
        if "IsViewable" in info:
            return True
    return False


def guide_rows(lang, tcp_chosen):
    checked = [pyatspi.STATE_CHECKED]
    return [
        ("radio button", label(lang, 707), [] if tcp_chosen else checked, checked if tcp_chosen else []),
        ("radio button", label(lang, 708), checked if tcp_chosen else [], [] if tcp_chosen else checked),
        ("radio button", label(lang, 709), [], []),
        ("combo box", plain(text(lang, 713)), [], []),
        ("text", plain(text(lang, 714)), [pyatspi.STATE_EDITABLE], []),
        ("text", plain(text(lang, 715)), [pyatspi.STATE_EDITABLE], []),
        ("push button", plain(text(lang, 985)), [], []),
        ("push button", plain(text(lang, 711)), [], []),
        ("push button", plain(text(lang, 1)), [], []),
        ("push button", plain(text(lang, 11)), [], []),
    ]


def settings_rows(lang):
    current, requested = text(lang, 1100), text(lang, 1101)
    rows = [("text", label(lang, 727), [], [pyatspi.STATE_EDITABLE]),
            ("text", label(lang, 728), [], [pyatspi.STATE_EDITABLE])]
    # (label, the request's role)
    for number, role in ((730, "combo box"), (322, "text"), (324, "combo box"),
                         (325, "combo box"), (326, "combo box"), (733, "combo box"),
                         (421, "text"), (810, "text"), (741, "text"), (742, "text")):
        name = label(lang, number)
        rows.append(("text", current.replace("*", name), [], [pyatspi.STATE_EDITABLE]))
        rows.append((role, requested.replace("*", name), [], []))
    rows.append(("check box", label(lang, 770), [], []))
    rows.append(("push button", plain(text(lang, 750)), [], []))
    return rows


def units_rows(lang):
    rows = [("text", plain(text(lang, 1001)), [pyatspi.STATE_EDITABLE], []),
            ("text", plain(text(lang, 1005)), [pyatspi.STATE_EDITABLE], []),
            ("combo box", plain(text(lang, 1005)), [], []),
            ("table", plain(text(lang, 1000)), [], [])]
    for number in (1002, 1003, 1004, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1104, 1014,
                   1015):
        rows.append(("push button", plain(text(lang, number)), [], []))
    return rows


def units_walk(lang):
    """The Units window of the demonstration: every control named, and the
    rows a search finds read through the table."""
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([PROGRAM, "--units", "--demo"], env=env,
                               stdout=subprocess.DEVNULL)
    try:
        units = wait_for(lambda: window("frame", text(lang, 1000)), "the Units window")
        if units is None:
            return
        wait_for(lambda: control(units, "table", plain(text(lang, 1000))), "the table")
        hold_to_table(units, "units (%s)" % lang, units_rows(lang))
        press(control(units, "push button", plain(text(lang, 1002))), "Search")
        table = control(units, "table", plain(text(lang, 1000)))
        if table is None:
            return
        found = wait_for(lambda: table.queryTable().nRows >= 1 or None, "a row found")
        if found:
            t = table.queryTable()
            cell = t.getAccessibleAt(0, 0)
            check(cell is not None and cell.name.startswith("127.0.0.1:"),
                  "the first row's address is read: %r" % (cell.name if cell else None))
            check(" ".join(t.getColumnHeader(0).name.split()) == plain(text(lang, 1046)),
                  "the address column's header is read")
    finally:
        program.terminate()
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            program.kill()


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([PROGRAM, "--demo"], env=env, stdout=subprocess.DEVNULL)
    try:
        run_walk()
    finally:
        program.terminate()
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            program.kill()
    # The guide left the program in Czech; the Units window starts so.
    units_walk("cz")
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 1 if failed or passed == 0 else 0


def run_walk():
    en, cz = "en", "cz"
    guide = wait_for(lambda: window("frame", text(en, 760)), "the guide")
    if guide is None:
        return
    hold_to_table(guide, "guide (en)", guide_rows(en, True))

    # The language menu: the names follow the language. A menu that is open
    # is not a window of the application on the bus (a screen reader follows
    # its focus), so it is worked with the keys, as a user without a mouse
    # works it: the first item is Czech.
    press(control(guide, "push button", plain(text(en, 11))), "the language button")
    if wait_for(menu_open, "the language menu"):
        subprocess.run(["xdotool", "key", "Down", "Return"], check=False)
    guide = wait_for(lambda: window("frame", text(cz, 760)), "the guide in Czech")
    if guide is None:
        return
    wait_for(lambda: control(guide, "combo box", plain(text(cz, 713))), "the Czech port label")
    hold_to_table(guide, "guide (cz)", guide_rows(cz, True))

    # Pages 2 and 3 of the cable.
    press(control(guide, "radio button", label(cz, 707)), "RS232")
    press(control(guide, "push button", plain(text(cz, 711))), "Next")
    wait_for(lambda: control(guide, "radio button", label(cz, 717)), "page 2")
    hold_to_table(guide, "page 2", [("radio button", label(cz, 717), [], []),
                                    ("radio button", label(cz, 718), [], [])])
    check(control(guide, "panel", label(cz, 716)) is not None, "page 2 is named")
    press(control(guide, "push button", plain(text(cz, 711))), "Next")
    steps = [plain(line) for line in text(cz, 721).splitlines() if plain(line)]
    page3 = wait_for(lambda: static_text_holding(guide, steps[-1]), "page 3's instructions")
    if page3 is not None:
        for step in steps:
            holds_text(page3, step, "page 3")
    check(control(guide, "panel", label(cz, 719)) is not None, "page 3 is named")
    for _ in range(2):
        press(control(guide, "push button", plain(text(cz, 710))), "Prev")
        time.sleep(0.5)
    wait_for(lambda: control(guide, "radio button", label(cz, 708)), "page 1 again")
    press(control(guide, "radio button", label(cz, 708)), "TCP")

    # The settings window of the demonstration's unit.
    press(control(guide, "push button", plain(text(cz, 711))), "Next")
    settings = wait_for(lambda: window("dialog", text(cz, 818).replace("*", "TCP")),
                        "the settings window")
    if settings is None:
        return
    wait_for(lambda: control(settings, "combo box", text(cz, 1101).replace("*", label(cz, 730))),
             "the settings window's fields")
    hold_to_table(settings, "settings (cz)", settings_rows(cz))

    # A message: its text is read from the bus.
    press(control(settings, "check box", label(cz, 770)), "Enable Changes")
    message = wait_for(lambda: window("alert", "QBSetup"), "the network warning")
    if message is None:
        for w in (application().getChildAtIndex(i) for i in range(application().childCount)):
            print("  a window of the program: %s %r" % (w.getRoleName(), w.name))
    if message is not None:
        lines = [plain(line) for line in text(cz, 771).splitlines() if plain(line)]
        body = wait_for(lambda: static_text_holding(message, lines[0]), "the message's text")
        if body is not None:
            for line in lines:
                holds_text(body, line, "message")
        check(all(line in " ".join(message.description.split()) for line in lines),
              "the message's description holds the message")
        press(control(message, "push button", plain(text(cz, 0))), "OK")
        wait_for(lambda: window("alert", "QBSetup") is None or None, "the message closed")

    # Cancel: page 4 says what happened.
    press(control(settings, "push button", plain(text(cz, 1))), "Cancel")
    guide = wait_for(lambda: window("frame", text(cz, 760)), "the guide on page 4")
    if guide is None:
        return
    headline = plain(text(cz, 753))
    page4 = wait_for(lambda: static_text_holding(guide, headline), "page 4's text")
    if page4 is not None:
        holds_text(page4, headline, "page 4")
    check(control(guide, "panel", label(cz, 752)) is not None, "page 4 is named")


if __name__ == "__main__":
    sys.exit(main())
