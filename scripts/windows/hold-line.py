#!/usr/bin/env python3
"""Holds back what a program writes to a pseudo-terminal, as an instrument that
is switched off holds back a serial line through its handshake: the program's
writes stay pending until the line is let go. For the Windows program under
Wine, whose serial writes are overlapped operations that Qt completes later.

Usage: hold-line.py PTY_SLAVE
Reads commands on stdin, one a line: "hold" stops the terminal's output
(tcflow TCOOFF), "release" restarts it (TCOON). Answers "ready" at the start,
then each command with one line: "ok" once done, or "error: " and why not (a
line whose far end has closed cannot be held or let go). At the end of its
input it lets the line go, unless its far end has closed meanwhile. Whatever
stops it early is printed on stderr before it exits with status 1.
"""
import errno
import os
import sys
import termios

ACTIONS = {"hold": termios.TCOOFF, "release": termios.TCOON}


def answer(line):
    print(line, flush=True)


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    answer("ready")
    for line in sys.stdin:
        command = line.strip()
        if command not in ACTIONS:
            answer("error: unknown command '%s'" % command)
            continue
        try:
            termios.tcflow(fd, ACTIONS[command])
        except termios.error as e:
            answer("error: %s failed: %s" % (command, e.args[-1]))
            continue
        answer("ok")
    try:
        termios.tcflow(fd, termios.TCOON)
    except termios.error as e:
        if e.args[0] != errno.EIO:  # EIO: the far end has closed, nothing to let go
            raise
    os.close(fd)


try:
    main()
except Exception as e:  # pylint: disable=broad-except
    print("hold-line.py: %s: %s" % (type(e).__name__, e), file=sys.stderr, flush=True)
    sys.exit(1)
