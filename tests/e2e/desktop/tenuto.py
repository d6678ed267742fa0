"""Stands for the desktop program where a WebDriver starts it: starts the program with the same
arguments and environment, its error output in a file of its own, and writes how it ended, as
Popen gives it, once it has. The driver being the parent, nothing else could learn it.

    tenuto.py ENDING ERRORS PROGRAM [ARGUMENT...]

A signal this process is sent goes on to the program; killed, it takes the program with it."""
import ctypes
import os
import signal
import subprocess
import sys

ending, errors, program, *arguments = sys.argv[1:]
PR_SET_PDEATHSIG = 1


def die_with_the_launcher():
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


with open(errors, "w") as written:
    # The driver's descriptors stay open in the program, as they would if it had started it.
    child = subprocess.Popen([program, *arguments], stderr=written, close_fds=False,
                             preexec_fn=die_with_the_launcher)
for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(number, lambda received, _: child.send_signal(received))
status = child.wait()
with open(ending + ".nuovo", "w") as told:
    told.write(f"{status}\n")
# Whole or not at all, for a reader that looks while it is written.
os.replace(ending + ".nuovo", ending)
sys.exit(status if status >= 0 else 128 - status)
