#!/usr/bin/env python3
"""Reads a job folder of scripts/ammetti-lavoro.py as jobs waiting beside each other find it: the
entry of a running job stays, that of an ended job goes, and an ended job's entry that another
job takes away while this one looks is gone all the same, not a failure of the job looking."""

import importlib.machinery
import os
import pathlib
import sys
import tempfile
import types

# The script loaded as a module without running its main (its file name is no module's name), so
# that a test can put a function of its own in place of one of the script's.
ammetti = types.ModuleType("ammetti")
importlib.machinery.SourceFileLoader("ammetti", str(pathlib.Path(__file__).with_name("ammetti-lavoro.py"))).exec_module(ammetti)

ME = os.getpid()
# No process has pid 0 in /proc: an entry of it is an ended job's.
ENDED = 0


def entries_after(names, taken_meanwhile):
    """The live entries of a folder holding one entry per (name, pid), with those named in
    `taken_meanwhile` removed by another job just as they are found ended."""
    with tempfile.TemporaryDirectory() as folder:
        for name, pid in names:
            started = ammetti.start_time(pid) or "1"
            pathlib.Path(folder, f"{name}-{pid}").write_text(f"100 {started}")
        real_start_time = ammetti.start_time

        def start_time(pid):
            for name, _ in names:
                if name in taken_meanwhile:
                    pathlib.Path(folder, f"{name}-{pid}").unlink(missing_ok=True)
            return real_start_time(pid)

        ammetti.start_time = start_time
        try:
            found = [name for name, _ in ammetti.live_entries(folder)]
        finally:
            ammetti.start_time = real_start_time
        return found, sorted(os.listdir(folder))


CASES = [
    ("a running job's entry stays", [("1", ME)], set(), [f"1-{ME}"], [f"1-{ME}"]),
    ("an ended job's entry goes", [("1", ENDED), ("2", ME)], set(), [f"2-{ME}"], [f"2-{ME}"]),
    ("an ended job's entry taken away meanwhile is gone", [("1", ENDED)], {"1"}, [], []),
]

failed = 0
for what, names, taken, live, left in CASES:
    try:
        got = entries_after(names, taken)
    except OSError as e:
        got = f"{type(e).__name__}: {e}"
    if got != (live, left):
        failed += 1
        print(f"FAIL {what}: {got!r}, expected {(live, left)!r}")
    else:
        print(f"ok   {what}")
sys.exit(1 if failed else 0)
