#!/usr/bin/env python3
"""Holds back what a program writes to a pseudo-terminal, as an instrument that
is switched off holds back a serial line through its handshake: the program's
writes stay pending until the line is let go. For the Windows program under
Wine, whose serial writes are overlapped operations that Qt completes later.

Usage: hold-line.py PTY_SLAVE
Reads commands on stdin, one a line: "hold" stops the terminal's output
(tcflow TCOOFF), "release" restarts it (TCOON); answers each with "ok" once
done, and "ready" at the start. Ends at the end of its input.
"""
import os
import sys
import termios

def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    print("ready", flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == "hold":
            termios.tcflow(fd, termios.TCOOFF)
        elif command == "release":
            termios.tcflow(fd, termios.TCOON)
        else:
            print("unknown command: " + command, file=sys.stderr, flush=True)
            continue
        print("ok", flush=True)
    termios.tcflow(fd, termios.TCOON)
    os.close(fd)

main()
