#!/usr/bin/env python3
"""Splits each record's cycle from the notes bench/cycle_shim.c wrote.

    bench/cycle_split.py NOTES_DIR

NOTES_DIR holds the notes of one or more senders (kv7143-upgrade.PID,
lock_step_loop.PID) and of the simulated instruments they spoke to
(kv7143-sim.PID); each sender is paired with the instrument whose notes
overlap its own in time. A record's cycle, from one frame's write to the
next, is cut where the two processes' calls on the line begin and end:

  reply to frame  the sender: end of the read that took the reply, to the
                  beginning of the next frame's write (its own work between)
  frame write     the sender's write of a frame
  to instrument   end of that write to the end of the instrument's read of it
  instrument      end of that read to the end of the reply's write
  back            end of the reply's write to the end of the sender's read
  poll to read    (a sender that polls) end of the poll that found the reply
                  to the beginning of its read

Prints a table: median and mean of each, in microseconds, per sender.
"""
import bisect
import collections
import pathlib
import statistics
import sys

SEGMENTS = ["reply to frame", "frame write", "to instrument", "instrument", "back",
            "poll to read", "cycle"]


def line_notes(path):
    """The notes of the descriptor that carried the frames and replies."""
    notes = []
    for line in path.read_text().splitlines():
        kind, begin, end, fd, result = line.split()
        notes.append((kind, int(begin), int(end), int(fd), int(result)))
    small = collections.Counter(n[3] for n in notes if n[0] in "rw" and 3 <= n[4] <= 80)
    line_fd = small.most_common(1)[0][0]
    return [n for n in notes if n[3] == line_fd]


def split(sender, instrument):
    reads = [n for n in instrument if n[0] == "r"]
    writes = [n for n in instrument if n[0] == "w"]
    read_ends = [n[2] for n in reads]
    write_ends = [n[2] for n in writes]
    frames = []  # (the frame's write, the read before it, the poll before that)
    last_read = last_poll = poll_of_read = None
    for note in sender:
        if note[0] == "p":
            last_poll = note
        elif note[0] == "r":
            last_read, poll_of_read = note, last_poll
        elif note[0] == "w" and note[4] >= 30 and last_read:
            frames.append((note, last_read, poll_of_read))
    times = {name: [] for name in SEGMENTS}
    for (frame, _, _), (next_frame, reply, poll) in zip(frames, frames[1:]):
        i = bisect.bisect_right(read_ends, frame[1])
        if i == len(reads):
            break
        taken = reads[i]
        j = bisect.bisect_right(write_ends, taken[2])
        if j == len(writes):
            break
        answered = writes[j]
        times["reply to frame"].append(next_frame[1] - reply[2])
        times["frame write"].append(frame[2] - frame[1])
        times["to instrument"].append(taken[2] - frame[2])
        times["instrument"].append(answered[2] - taken[2])
        times["back"].append(reply[2] - answered[2])
        if poll:
            times["poll to read"].append(reply[1] - poll[2])
        times["cycle"].append(next_frame[1] - frame[1])
    return times


def main():
    directory = pathlib.Path(sys.argv[1])
    instruments = [line_notes(p) for p in directory.glob("kv7143-sim.*")]
    columns = []
    for name in ["kv7143-upgrade", "lock_step_loop"]:
        for path in sorted(directory.glob(name + ".*")):
            sender = line_notes(path)
            overlap = [s for s in instruments if s[0][1] < sender[-1][2] and sender[0][1] < s[-1][2]]
            if overlap:
                columns.append((name, split(sender, overlap[0])))
    print("| µs per record, median (mean) | " + " | ".join(c[0] for c in columns) + " |")
    print("|---" * (len(columns) + 1) + "|")
    for segment in SEGMENTS:
        cells = []
        for _, times in columns:
            values = times[segment]
            cells.append("%.2f (%.2f)" % (statistics.median(values) / 1e3,
                                          statistics.mean(values) / 1e3) if values else "–")
        print("| %s | %s |" % (segment, " | ".join(cells)))
    print("| records | " + " | ".join(str(len(c[1]["cycle"])) for c in columns) + " |")


if __name__ == "__main__":
    main()
