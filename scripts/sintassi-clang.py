#!/usr/bin/python3
"""Runs clang 16's front end alone (-fsyntax-only) over the libraries and the fuzz targets, unit
by unit as the build compiles them (in its batches), without precompiled headers: what GCC takes
and clang refuses fails here, though nothing else in CI builds with clang. No object is written;
the folder holds only the configuration.

Usage: sintassi-clang.py [jobs]   (default: the cores)
SIGUSR1 lets it take every core from then on: what ran beside it has ended.
Prints each refused unit with clang's messages, then the count of units and the CPU time of the
compilers; exits 1 when a unit was refused."""

import concurrent.futures
import json
import os
import pathlib
import resource
import shlex
import signal
import subprocess
import sys
import threading

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "sintassi-clang"


def configure():
    # The fuzz targets need the libFuzzer build; the tests and benchmarks are not checked.
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DCMAKE_C_COMPILER=clang-16",
                    "-DCMAKE_CXX_COMPILER=clang++-16", "-DCMAKE_BUILD_TYPE=", "-DQV_BUILD_FUZZ=ON",
                    "-DQV_BUILD_TESTS=OFF", "-DQV_BUILD_BENCH=OFF", "-DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON"],
                   check=True, stdout=subprocess.DEVNULL)


def checked(entry):
    """The units of the libraries and of the fuzz targets, sources and the build's batches alike;
    not the desktop program's, which the ci preset builds without precompiled headers."""
    args = shlex.split(entry["command"])
    return args[args.index("-o") + 1].startswith(("libs/", "fuzz/"))


def syntax_only(entry):
    """The unit's own compile command, with the front end alone in place of the object."""
    args = shlex.split(entry["command"])
    out = args.index("-o")
    del args[out:out + 2]
    args[args.index("-c")] = "-fsyntax-only"
    return args


def check(entry, turns):
    with turns:
        done = subprocess.run(syntax_only(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stdout + done.stderr


def main():
    cores = len(os.sched_getaffinity(0))
    jobs = min(int(sys.argv[1]) if len(sys.argv) > 1 else cores, cores)
    # A worker for every core, `jobs` of them compiling at once until SIGUSR1 frees the others.
    turns = threading.Semaphore(jobs)
    freed = threading.Event()

    def take_every_core(*_):
        if not freed.is_set() and cores > jobs:
            freed.set()
            turns.release(cores - jobs)

    signal.signal(signal.SIGUSR1, take_every_core)
    configure()
    entries = [e for e in json.loads((BUILD / "compile_commands.json").read_text()) if checked(e)]
    refused = 0
    with concurrent.futures.ThreadPoolExecutor(cores) as pool:
        for file, status, text in pool.map(lambda entry: check(entry, turns), entries):
            if status != 0:
                refused += 1
                print(f"clang refuses {os.path.relpath(file, ROOT)}:\n{text}", flush=True)
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f"sintassi-clang: {len(entries)} units, {refused} refused; CPU time of the compilers "
          f"{used.ru_utime + used.ru_stime:.0f} s")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
