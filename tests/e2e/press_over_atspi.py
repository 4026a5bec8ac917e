#!/usr/bin/python3
"""Drives the running program over AT-SPI as a screen reader would: from
another process, through the accessibility bus only.

Usage: press_over_atspi.py PID

Checks that the browser window's panels and speakers are push buttons named
by their captions with a "click" action, presses a speaker and the About
box's "O K", then "ON" and the question's "Yes". Exits 0 when all of that
held, 1 with a message otherwise.
"""

import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# get_action_name() is marked deprecated, but the libatspi of Debian 12 has
# nothing in its place.
warnings.filterwarnings("ignore", category=DeprecationWarning)

BROWSER_TITLE_END = "Moravik Pipkin"
ABOUT_TITLE = " About Moravik Pipkin"
SPEAKER_NAME = "About Moravik Pipkin"
CAPTIONS = ["ON", "RC", "Home", "<<", ">>", "Favorites"]
# The web view's own tree lives in the web process; nothing to find there.
SKIPPED_ROLES = {Atspi.Role.DOCUMENT_WEB, Atspi.Role.DOCUMENT_FRAME}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, find, seconds=30):
    """What find() gives once it gives something; there is no event to wait
    on from outside, so it is asked again every tenth of a second."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    fail("no " + what + " within %d s" % seconds)


def descendants(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    try:
        if node.get_role() in SKIPPED_ROLES:
            return
        count = node.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        yield from descendants(node.get_child_at_index(i), depth + 1)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def window(app, matches):
    for i in range(app.get_child_count()):
        child = app.get_child_at_index(i)
        if child is None:
            continue
        states = child.get_state_set()
        if matches(child.get_name() or "") and states.contains(
                Atspi.StateType.SHOWING):
            return child
    return None


def role_of(node):
    """The node's role, or None for one that went away while the tree was
    read (a page's load replaces parts of it)."""
    try:
        return node.get_role()
    except GLib.Error:
        return None


def push_buttons(root):
    return [node for node in descendants(root)
            if role_of(node) == Atspi.Role.PUSH_BUTTON]


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def button_named(root, name):
    for button in push_buttons(root):
        try:
            if button.get_name() == name:
                return button
        except GLib.Error:
            continue
    return None


def click(button):
    """Does the button's one action, which must be "click"."""
    name = button.get_name()
    if "Action" not in button.get_interfaces():
        fail("%r has no action" % name)
    actions = [Atspi.Action.get_action_name(button, i)
               for i in range(Atspi.Action.get_n_actions(button))]
    if actions != ["click"]:
        fail("%r: actions %r, not click alone" % (name, actions))
    return Atspi.Action.do_action(button, 0)


def main():
    pid = int(sys.argv[1])
    Atspi.init()
    app = wait_for("application of process %d on the bus" % pid,
                   lambda: application(pid))
    browser = wait_for("browser window",
                       lambda: window(app,
                                      lambda n: n.endswith(BROWSER_TITLE_END)))
    # The home page received: the Stop button reads "RELOAD".
    wait_for("RELOAD button", lambda: button_named(browser, "RELOAD"))

    # What a reader offers: the buttons shown ("Ask a parent" waits, hidden,
    # for a refusal or blocked time).
    names = sorted(b.get_name() for b in push_buttons(browser) if showing(b))
    expected = sorted(CAPTIONS + ["RELOAD", SPEAKER_NAME, SPEAKER_NAME])
    if names != expected:
        fail("push buttons %r, not %r" % (names, expected))

    if not click(button_named(browser, SPEAKER_NAME)):
        fail("the speaker's click was refused")
    about = wait_for("About box",
                     lambda: window(app, lambda n: n == ABOUT_TITLE))
    if not click(wait_for("O K button", lambda: button_named(about, "O K"))):
        fail("the O K click was refused")
    wait_for("About box to close",
             lambda: window(app, lambda n: n == ABOUT_TITLE) is None)

    if not click(button_named(browser, "ON")):
        fail("the ON click was refused")
    question = wait_for(
        "quit question",
        lambda: window(app, lambda n: not n.endswith(BROWSER_TITLE_END)))
    yes = wait_for("Yes button", lambda: button_named(question, "Yes"))
    try:
        click(yes)
    except GLib.Error:
        pass  # the program may end before it answers
    print("PASS: push buttons %s; speaker, O K, ON and Yes pressed over AT-SPI"
          % ", ".join(repr(n) for n in names))


if __name__ == "__main__":
    main()
