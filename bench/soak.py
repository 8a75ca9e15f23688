#!/usr/bin/env python3
"""Soak: many upgrades in a row, watched for what grows.

  soak.py command-line BUILD_DIR IMAGE_DIR RUNS
    RUNS consecutive `kv7143-upgrade --run --port 1 --trace ...` processes,
    each against a fresh simulated instrument that starts in its application,
    so that every run goes the whole way: identification, the loader, both
    erases and transfers, the reset. Per run: the process's peak resident
    memory (wait4), the most descriptors it held, its processor time, the
    mean time from a record sent to its reply (the trace), files it left in
    its temporary directory, and whether the instrument's memory equals the
    images.

  soak.py window BUILD_DIR IMAGE_DIR STARTS FAIL_EVERY
    One window process under Xvfb and one simulated instrument for all of
    it. STARTS presses of Start; every FAIL_EVERY-th one with the instrument
    stopped (SIGSTOP), so that it ends in "No connection to instrument.",
    whose message box is closed with Return. After each run, once idle: the
    process's resident memory, its descriptors, and the mean record time of
    the run. The descriptors that differ between the first and the last
    idle moment are printed with what they lead to.

IMAGE_DIR holds the default sample images of tools/make-sample-images.sh, which
tools/check-sample-memory.sh compares the instrument's memory with.

Prints one line per run ("run ..."), then lines of figures ("figure ...")
that bench/README.md quotes. Exit status 1 when a run went wrong.
"""
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# The window's caption: the product's name and the version the program says.
PRODUCT = "KV/7143 Software Upgrade"
RUN_DEADLINE = 120  # s: far beyond a whole upgrade of the sample images


def caption(program):
    said = subprocess.run([program, "--version"], capture_output=True, text=True, check=True)
    return f"{PRODUCT} {said.stdout.split()[-1]}"


def fail(text):
    print("soak: " + text, file=sys.stderr)
    sys.exit(1)


def descriptors(pid):
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return {}
    found = {}
    for name in names:
        try:
            found[int(name)] = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            pass
    return found


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Simulator:
    """kv7143-sim on a pseudo-terminal of its own."""

    def __init__(self, build, work, *options):
        self.work = work
        self.process = subprocess.Popen(
            [f"{build}/tools/instrument-sim/kv7143-sim", "--summary",
             "--app-out", f"{work}/app.bin", "--data-out", f"{work}/data.bin", *options],
            stdout=subprocess.PIPE, text=True)
        tag, _, self.pty = self.process.stdout.readline().strip().partition(" ")
        if tag != "PTY":
            fail("the simulator did not start")

    def finish(self, images):
        """Waits for its exit; returns what went wrong, or None."""
        try:
            self.process.wait(RUN_DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return "the simulator did not end"
        summary = self.process.stdout.read()
        for needed in ("reset answered: yes", "violations: 0"):
            if needed not in summary:
                return f"the instrument's summary lacks \"{needed}\""
        return memory_problem(images, self.work)


CHECK_MEMORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools",
                            "check-sample-memory.sh")


def memory_problem(images, work):
    """What the instrument stored against the sample images, or None."""
    check = subprocess.run([CHECK_MEMORY, images, f"{work}/app.bin", f"{work}/data.bin"],
                           capture_output=True, text=True)
    if check.returncode == 0:
        return None
    return "; ".join(line.strip() for line in check.stdout.splitlines() if "DIFFERENT" in line)


TRACE_LINE = re.compile(r"^\s*(\d+\.\d+) (\S+)\s+(.*)$")


def record_times(trace_path, first_line=0):
    """Mean seconds from a record (frame or end marker) sent to the reply's
    last byte, over the trace's lines from first_line on; and the count."""
    sent_at = None
    total = 0.0
    count = 0
    with open(trace_path, errors="replace") as trace:
        for number, line in enumerate(trace):
            if number < first_line:
                continue
            match = TRACE_LINE.match(line)
            if not match:
                continue
            seconds, what, text = float(match[1]), match[2], match[3]
            if what == "sent":
                is_record = text.startswith("frame ") or text.startswith("end marker")
                sent_at = seconds if is_record else None
            elif what == "received" and sent_at is not None:
                total += seconds - sent_at
                count += 1
                sent_at = None
    return (total / count if count else 0.0), count


def line_count(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


def summarise(label, rows, keys, ends=10):
    """Prints, for each key, the median of the first and the last `ends` rows."""
    head, tail = rows[:ends], rows[-ends:]
    for key, unit, scale in keys:
        first = statistics.median(row[key] for row in head) * scale
        last = statistics.median(row[key] for row in tail) * scale
        low = min(row[key] for row in rows) * scale
        high = max(row[key] for row in rows) * scale
        unit = " " + unit if unit else ""
        print(f"figure {label} {key}: first {len(head)} {first:.1f}{unit}, "
              f"last {len(tail)} {last:.1f}{unit}, all {low:.1f}-{high:.1f}{unit}")


def command_line_soak(build, images, runs):
    utility = f"{build}/src/app/kv7143-upgrade"
    work = tempfile.mkdtemp(prefix="kv7143-soak-")
    temporary = f"{work}/tmp"
    os.mkdir(temporary)
    rows = []
    failures = 0
    try:
        for run in range(1, runs + 1):
            sim = Simulator(build, work, "--exit-after-reset", "--timeout", "300",
                            "--transcript", f"{work}/transcript.txt")
            environment = dict(os.environ, KV7143_SERIAL_PORTS=sim.pty, TMPDIR=temporary)
            trace = f"{work}/trace.txt"
            started = time.monotonic()
            process = subprocess.Popen(
                [utility, "--run", "--port", "1", "--quiet", "--images", images, "--trace", trace],
                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE)
            most_fds = 0
            while True:
                pid, status, usage = os.wait4(process.pid, os.WNOHANG)
                if pid:
                    break
                most_fds = max(most_fds, len(descriptors(process.pid)))
                if time.monotonic() - started > RUN_DEADLINE:
                    process.kill()
                time.sleep(0.02)
            wall = time.monotonic() - started
            process.returncode = os.waitstatus_to_exitcode(status)
            errors = process.stderr.read().decode(errors="replace").strip()
            problem = None
            if process.returncode != 0:
                problem = f"exit code {process.returncode}: {errors}"
                sim.process.terminate()  # writes its transcript as it ends
                try:
                    sim.process.wait(30)
                except subprocess.TimeoutExpired:
                    sim.process.kill()
                    sim.process.wait()
            else:
                problem = sim.finish(images)
            left = os.listdir(temporary)
            if left:
                problem = (problem or "") + f" left {left} in its temporary directory"
                for name in left:
                    shutil.rmtree(f"{temporary}/{name}", ignore_errors=True)
            per_record, records = record_times(trace)
            if problem:
                kept = os.path.abspath(f"soak-run-{run}")
                shutil.copy(trace, kept + "-trace.txt")
                if os.path.exists(f"{work}/transcript.txt"):
                    shutil.copy(f"{work}/transcript.txt", kept + "-instrument.txt")
                problem += f"; its trace and the instrument's transcript kept as {kept}-*.txt, " \
                    "the trace ending:\n" + "".join(
                    "  | " + line for line in open(trace, errors="replace").readlines()[-8:])
            row = {"peak memory": usage.ru_maxrss, "descriptors": most_fds,
                   "processor time": usage.ru_utime + usage.ru_stime,
                   "record time": per_record, "wall time": wall}
            rows.append(row)
            print(f"run {run} exit {process.returncode} peak_kib {usage.ru_maxrss} "
                  f"fds {most_fds} cpu_s {row['processor time']:.3f} wall_s {wall:.2f} "
                  f"record_us {per_record * 1e6:.1f} records {records}"
                  + (f" PROBLEM {problem}" if problem else ""), flush=True)
            failures += problem is not None
    finally:
        shutil.rmtree(work, ignore_errors=True)
    summarise("command-line", rows, [("peak memory", "MiB", 1 / 1024),
                                     ("descriptors", "", 1),
                                     ("processor time", "ms", 1000),
                                     ("record time", "µs", 1e6),
                                     ("wall time", "s", 1)])
    print(f"figure command-line runs: {runs}, went wrong: {failures}")
    return failures


def xdotool(*arguments, deadline=10):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True,
                          timeout=deadline).stdout.split()


def start_xvfb():
    """Xvfb on a display it picks; returns it and the display once a client
    has connected. Started again if it took none (seen here when another
    server's lock file had gone, so that two servers chose one display)."""
    for _ in range(3):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 30)
        display = ":" + (os.read(read_end, 64).decode().strip() if ready else "")
        os.close(read_end)
        deadline = time.monotonic() + 30
        while ready and xvfb.poll() is None and time.monotonic() < deadline:
            if subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                              env=dict(os.environ, DISPLAY=display)).returncode == 0:
                return xvfb, display
            time.sleep(0.1)
        xvfb.kill()
        xvfb.wait()
    fail("Xvfb gave no display a client could use")


def wait_for(condition, deadline, what):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    fail(f"{what} within {deadline} s")


def window_soak(build, images, starts, fail_every):
    work = tempfile.mkdtemp(prefix="kv7143-soak-")
    xvfb = sim = app = None
    rows = []
    failures = 0
    try:
        xvfb, display = start_xvfb()
        os.environ["DISPLAY"] = display  # for xdotool
        runtime = f"{work}/runtime"
        os.mkdir(runtime, 0o700)
        shutil.copy(f"{images}/Appflash.hex", work)
        shutil.copy(f"{images}/Programs.hex", work)
        shutil.copy(f"{build}/src/app/kv7143-upgrade", work)
        sim = Simulator(build, work, "--timeout", "86400")
        trace = f"{work}/trace.txt"
        environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                           XDG_RUNTIME_DIR=runtime, KV7143_SERIAL_PORTS=sim.pty)
        app = subprocess.Popen([f"{work}/kv7143-upgrade", "--trace", trace], cwd=work,
                               env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL)
        title = caption(f"{work}/kv7143-upgrade")
        window = wait_for(lambda: xdotool("search", "--onlyvisible", "--pid", str(app.pid),
                                          "--name", f"^{re.escape(title)}$"), 60,
                          "no window")[0]
        wait_for(lambda: sim.pty in descriptors(app.pid).values(), 30, "the port was not opened")
        time.sleep(1)
        first_fds = descriptors(app.pid)
        ended = 0
        for start in range(1, starts + 1):
            failing = fail_every and start % fail_every == 0
            if failing:
                os.kill(sim.process.pid, signal.SIGSTOP)
            lines_before = line_count(trace)
            cpu_before = cpu_seconds(app.pid)
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--clearmodifiers", "alt+s")
            if failing:
                # The message box: a second visible window of the process.
                boxes = wait_for(lambda: [w for w in xdotool("search", "--onlyvisible", "--pid",
                                                             str(app.pid)) if w != window],
                                 RUN_DEADLINE, "no message box after a silent Start")
                xdotool("windowfocus", "--sync", boxes[0])
                xdotool("key", "--clearmodifiers", "Return")
            wait_for(lambda: open(trace, errors="replace").read().count("run ended:") > ended,
                     RUN_DEADLINE, f"Start {start} did not end")
            ended += 1
            if failing:
                os.kill(sim.process.pid, signal.SIGCONT)
            # Idle again: what the run left.
            time.sleep(1)
            text = open(trace, errors="replace").read().splitlines()[lines_before:]
            outcome = next((line.split("run ended:", 1)[1].strip() for line in text
                            if "run ended:" in line), "?")
            per_record, records = record_times(trace, lines_before)
            row = {"resident memory": status_kib(app.pid, "VmRSS"),
                   "descriptors": len(descriptors(app.pid)),
                   "processor time": cpu_seconds(app.pid) - cpu_before,
                   "record time": per_record}
            problem = None
            if failing:
                if outcome != "no connection":
                    problem = f"a silent instrument's run ended as {outcome}"
            elif outcome != "programmed" or records == 0:
                problem = f"ended as {outcome}"
            if not failing:
                rows.append(row)
            print(f"start {start} {'silent' if failing else 'answering'} "
                  f"rss_kib {row['resident memory']} fds {row['descriptors']} "
                  f"anon_kib {status_kib(app.pid, 'RssAnon')} "
                  f"file_kib {status_kib(app.pid, 'RssFile')} "
                  f"shmem_kib {status_kib(app.pid, 'RssShmem')} "
                  f"cpu_s {row['processor time']:.2f} record_us {per_record * 1e6:.1f} "
                  f"records {records}" + (f" PROBLEM {problem}" if problem else ""), flush=True)
            failures += problem is not None
        last_fds = descriptors(app.pid)
        # What the last upgrade left in the instrument, written when it ends.
        sim.process.terminate()
        sim.process.wait(30)
        problem = memory_problem(images, work)
        if problem:
            print(f"soak: after the last Start, {problem}", file=sys.stderr)
            failures += 1
        summarise("window", rows, [("resident memory", "MiB", 1 / 1024),
                                   ("descriptors", "", 1),
                                   ("processor time", "ms", 1000),
                                   ("record time", "µs", 1e6)])
        for fd in sorted(set(first_fds) | set(last_fds)):
            if first_fds.get(fd) != last_fds.get(fd):
                print(f"figure window descriptor {fd}: {first_fds.get(fd, '-')} -> "
                      f"{last_fds.get(fd, '-')}")
        print(f"figure window starts: {starts}, silent: "
              f"{starts // fail_every if fail_every else 0}, went wrong: {failures}")
    finally:
        if sim and sim.process.poll() is None:
            sim.process.send_signal(signal.SIGCONT)
        for process in (app, sim.process if sim else None, xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(arguments):
    usage = ("usage: soak.py command-line BUILD_DIR IMAGE_DIR RUNS\n"
             "       soak.py window BUILD_DIR IMAGE_DIR STARTS FAIL_EVERY")
    if len(arguments) < 4 or arguments[0] not in ("command-line", "window"):
        fail(usage)
    build = os.path.abspath(arguments[1])
    images = os.path.abspath(arguments[2])
    if arguments[0] == "command-line" and len(arguments) == 4:
        return command_line_soak(build, images, int(arguments[3]))
    if arguments[0] == "window" and len(arguments) == 5:
        return window_soak(build, images, int(arguments[3]), int(arguments[4]))
    fail(usage)


if __name__ == "__main__":
    sys.exit(1 if main(sys.argv[1:]) else 0)
