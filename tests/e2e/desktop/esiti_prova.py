#!/usr/bin/python3
"""How a stage holds the programs it started to their end (esiti.py), on small shell programs: each
started as a stage starts the test service or an engine client, and through the launcher that a
WebDriver starts in the desktop program's place. A program that ends with 0, or of the signal the
stage ended it by, with no sanitizer report, ended well; any other end, or a report in its error
output whatever its status, fails the stage, which then keeps its work folder. A program run once
to its own end, as a refused start is, is held the same way to the status it must end with."""
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

from esiti import LaunchedByDriver, Program, close_stage, run_to_end

LEAK = "==7==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 64 byte(s) in 1 object(s)\n"
OVERFLOW = "vettore.cpp:12:5: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented\n"
# (what, the program's shell text, the signal the stage ends it by on purpose, whether it ended well)
CASES = [
    ("a clean end", "echo fatto >&2; exit 0", None, True),
    ("a leak report, then a forced exit with 0", f"printf '{LEAK}' >&2; exit 0", None, False),
    ("an undefined-behaviour report", f"printf '{OVERFLOW}' >&2; exit 0", None, False),
    ("a non-zero exit", "exit 23", None, False),
    ("killed on purpose", "kill -KILL $$", signal.SIGKILL, True),
    ("killed by a signal nobody sent on purpose", "kill -TERM $$", None, False),
    ("killed on purpose, but with a report before", f"printf '{OVERFLOW}' >&2; kill -KILL $$", signal.SIGKILL, False),
]


def as_a_program(work, text, number, processes, _):
    p = Program("programma", ["/bin/sh", "-c", text], work / "programma.err")
    if number:
        p.ended_by(number)
    p.wait()
    processes.append(p)


def through_the_launcher(work, text, number, _, launched):
    run = LaunchedByDriver("anna-1", "/bin/sh", work)
    if number:
        run.ended_by(number)
    subprocess.run([str(run.path), "-c", text])
    launched.append(run)


failed = []
for what, text, number, expected in CASES:
    for how, start in (("a program", as_a_program), ("the launcher", through_the_launcher)):
        work = pathlib.Path(tempfile.mkdtemp(prefix="morvane-esiti-"))
        processes, launched = [], []
        start(work, text, number, processes, launched)
        well = close_stage(True, processes, launched, work)
        if well != expected or work.exists() == well:
            failed.append(f"{what}, as {how}: ended {'well' if well else 'badly'}, work folder "
                          f"{'kept' if work.exists() else 'gone'}")
# A program told to end by the end of its input, as an engine client is, ends well.
work = pathlib.Path(tempfile.mkdtemp(prefix="morvane-esiti-"))
client = Program("cliente", ["/bin/cat"], work / "cliente.err", stop_signal=None, stdin=subprocess.PIPE,
                 stdout=subprocess.DEVNULL)
if not close_stage(True, [client], [], work) or client.returncode != 0:
    failed.append(f"a program ended by the end of its input ended with {client.returncode}")
# A start refused with 1 ends well only with 1 and no report, whatever its words; they are read back.
REFUSED = "echo 'la cartella dei dati e in uso' >&2"
for what, text, expected in [
    ("refused with 1", f"{REFUSED}; exit 1", True),
    ("refused with 1, a leak report after its words", f"{REFUSED}; printf '{LEAK}' >&2; exit 1", False),
    ("ended with 0 where a refusal was due", f"{REFUSED}; exit 0", False),
    ("killed before its refusal", "kill -KILL $$", False),
]:
    work = pathlib.Path(tempfile.mkdtemp(prefix="morvane-esiti-"))
    ended, told = run_to_end("programma", ["/bin/sh", "-c", text], work / "programma.err", expected=1)
    if (ended is None) != expected or ("in uso" in told) != text.startswith(REFUSED):
        failed.append(f"{what}, run to its end: judged {ended!r}, its words {told!r}")
    shutil.rmtree(work)
for f in failed:
    print(f, file=sys.stderr)
sys.exit(1 if failed else 0)
