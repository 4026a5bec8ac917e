#!/usr/bin/python3
"""Reads a window of the running program over AT-SPI, as a screen reader
would: from another process, through the accessibility bus only.

Usage: read_over_atspi.py PID TITLE TEXT...

Waits until the program's shown window named TITLE holds every TEXT as the
name of one of its parts (a label's text, a list's cell). Exits 0 when it
does, 1 with the texts it did not find otherwise.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import press_over_atspi as atspi  # noqa: E402
from press_over_atspi import GLib  # noqa: E402


def names(root):
    found = set()
    for node in atspi.descendants(root):
        try:
            name = node.get_name()
        except GLib.Error:
            continue
        if name:
            found.add(name)
    return found


def main():
    pid = int(sys.argv[1])
    title = sys.argv[2]
    wanted = sys.argv[3:]
    app = atspi.wait_for("application with pid %d" % pid,
                         lambda: atspi.application(pid))
    shown = atspi.wait_for(repr(title) + " window",
                           lambda: atspi.window(app, lambda n: n == title))
    deadline = time.monotonic() + 30
    while True:
        missing = [text for text in wanted if text not in names(shown)]
        if not missing:
            break
        if time.monotonic() > deadline:
            atspi.fail("not in %r: %s; it shows %s" % (
                title, ", ".join(map(repr, missing)),
                ", ".join(sorted(map(repr, names(shown))))))
        time.sleep(0.2)
    print("PASS: %r shows %s" % (title, ", ".join(map(repr, wanted))))


if __name__ == "__main__":
    main()
