"""How the programs of ours that a stage starts end: at the stage's end each is asked to end as it
ends of itself and waited for; it must then have exited with 0, or died of the signal the stage
ended it with on purpose, and its error output must hold no sanitizer report. A report goes only
to the program's own error output, which nobody reads unless the stage does."""
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time

# The first line of a report of AddressSanitizer, LeakSanitizer or UBSan.
REPORT = re.compile(r"^==\d+==\s*ERROR: \w+Sanitizer|: runtime error: |^SUMMARY: \w+Sanitizer", re.M)
# A program asked to end gets this long, its leak check included, before it is killed.
ENDING_SECONDS = 60
LAUNCHER = pathlib.Path(__file__).resolve().parent / "tenuto.py"


def report_in(text, lines=60):
    """The first lines of the first sanitizer report in a program's error output, or None."""
    found = REPORT.search(text)
    if not found:
        return None
    start = text.rfind("\n", 0, found.start()) + 1
    return "\n".join(text[start:].splitlines()[:lines])


def status_text(status):
    if status is None:
        return "still running"
    return f"killed by {signal.Signals(-status).name}" if status < 0 else f"exited with {status}"


def fault(name, status, expected, error_file):
    """What is wrong with how the program `name` ended (None when nothing is): `status` as Popen
    gives it, `expected` the status the stage ended it with, `error_file` holding its error output."""
    text = error_file.read_text(errors="replace") if error_file.exists() else ""
    report = report_in(text)
    if status == expected and report is None:
        return None
    said = f"{name} {status_text(status)}" + ("" if status == expected else f", not {status_text(expected)}")
    return f"{said}; its error output, kept in {error_file}:\n" + (report or "\n".join(text.splitlines()[-30:]))


class Program(subprocess.Popen):
    """A program of ours a stage starts, its error output in `error_file`. At the stage's end it is
    asked to end by `stop_signal` (an engine client, with none, by the end of its input), after
    which it exits with 0; a program the stage kills on purpose is told so by `ended_by`."""

    def __init__(self, name, command, error_file, stop_signal=signal.SIGTERM, **popen):
        self.name, self.error_file, self.stop_signal, self.expected = name, pathlib.Path(error_file), stop_signal, 0
        with open(self.error_file, "w") as written:
            super().__init__(command, stderr=written, **popen)

    def ended_by(self, number):
        """The stage ends the program by the signal `number`, on purpose, which it dies of."""
        self.expected = -number

    def terminate(self):
        if self.stop_signal is None:
            self.stdin.close()
        else:
            self.send_signal(self.stop_signal)

    def wait(self, timeout=None):
        """Waits up to `timeout`, or at most ENDING_SECONDS: a program that does not end by then
        is killed, which its check will tell."""
        try:
            return super().wait(ENDING_SECONDS if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            if timeout is not None:
                raise
            self.kill()
            return super().wait()

    def fault(self):
        return fault(self.name, self.returncode, self.expected, self.error_file)


def run_to_end(name, command, error_file, expected=0, **popen):
    """Runs a program of ours once to its own end, as a stage does that checks what a start says
    and how it ends: what is wrong with that end, `expected` being the exit status it must end
    with (None when nothing is), and its error output, kept in `error_file`."""
    started = Program(name, command, error_file, **popen)
    started.expected = expected
    started.wait()
    return started.fault(), started.error_file.read_text(errors="replace")


class LaunchedByDriver:
    """One start of the desktop program by its WebDriver, which is the program's parent: the
    driver is given a launcher to start instead (`path`), which starts the program, keeps its error
    output in `error_file` and writes how it ended in `ending`. `name` names the start's files."""

    def __init__(self, name, program, folder):
        self.name, self.expected = f"morvane-desktop {name}", 0
        self.error_file, self.ending, self.path = folder / f"{name}.err", folder / f"{name}.esito", folder / f"avvia-{name}"
        self.path.write_text(f"#!/bin/sh\nexec {sys.executable} {LAUNCHER} {self.ending} {self.error_file} {program} \"$@\"\n")
        self.path.chmod(0o755)

    def ended_by(self, number):
        self.expected = -number

    def status(self, seconds=0):
        """How the program ended, waiting up to `seconds` for it; None while it runs."""
        deadline = time.monotonic() + seconds
        while not self.ending.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        return int(self.ending.read_text()) if self.ending.exists() else None

    def fault(self):
        return fault(self.name, self.status(ENDING_SECONDS), self.expected, self.error_file)


def close_stage(passed, processes, launched, work):
    """A stage's end, passed or not: what it started and left running is asked to end and waited
    for, newest first, and each program of ours among it and `launched` is held to how it ended.
    The work folder goes when the stage passed and every program ended well; otherwise it stays,
    and the stage says where. Whether every program ended well."""
    ours = [p for p in processes if isinstance(p, Program)] + list(launched)
    for p in reversed(processes):
        p.terminate()
        p.wait()
    processes.clear()
    found = [f for f in (p.fault() for p in ours) if f]
    for f in found:
        print(f, file=sys.stderr, flush=True)
    if passed and not found:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"the logs and data folders are kept in {work}", file=sys.stderr)
    return not found
