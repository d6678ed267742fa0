#!/usr/bin/python3
"""Peak memory and CPU time of the units a build compiles, measured one unit at a time.

Usage: scripts/peak-rss.py <build folder> [regex] [-j N] [--launcher COMMAND]

Runs again, from the build's compile_commands.json, the compile of every unit whose source path
matches the regex (all units by default), with its object written to a scratch folder so that the
build itself is left alone, and prints each unit's peak resident size (of the compiler's largest
process) in MB, largest first, with the CPU seconds it took (user and system: unlike the wall time
that .ninja_log keeps, other work on the machine barely changes it). Several units at once with
-j N: each figure is its own unit's. --launcher runs each compile through COMMAND (a queue for
compile slots shared with other builds, say).
The figures in cmake/QvJobMemory.cmake come from this script.
"""
import argparse
import json
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor


def without_output(arguments, scratch, index):
    out = list(arguments)
    for i, a in enumerate(out):
        if a == "-o" and i + 1 < len(out):
            out[i + 1] = os.path.join(scratch, f"unit-{index}.o")
        elif a == "-MF" and i + 1 < len(out):
            out[i + 1] = os.path.join(scratch, f"unit-{index}.d")
    return out


def measure(entry, scratch, index, launcher):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    # A launcher in front of the compiler (ccache, a slot queue) is not what is measured.
    while arguments and not re.search(r"(g\+\+|gcc|c\+\+|cc|clang\+\+|clang)(-\d+)?$", os.path.basename(arguments[0])):
        arguments = arguments[1:]
    # The peak of a child is only known once it is waited for: one small process per unit, so
    # that the figure is that unit's alone.
    probe = ("import resource,subprocess,sys;"
             "r=subprocess.run(sys.argv[1:]).returncode;"
             "u=resource.getrusage(resource.RUSAGE_CHILDREN);"
             "print(u.ru_maxrss,u.ru_utime+u.ru_stime);sys.exit(r)")
    done = subprocess.run([sys.executable, "-c", probe, *launcher, *without_output(arguments, scratch, index)],
                          cwd=entry["directory"], capture_output=True, text=True)
    if done.returncode != 0:
        return entry["file"], None, 0.0, done.stderr[-2000:]
    peak_kb, cpu_s = done.stdout.split()[-2:]
    return entry["file"], int(peak_kb) // 1024, float(cpu_s), ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("regex", nargs="?", default=".")
    parser.add_argument("-j", type=int, default=1)
    parser.add_argument("--launcher", default="")
    args = parser.parse_args()
    with open(os.path.join(args.build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if re.search(args.regex, e["file"])]
    if not entries:
        sys.exit(f"no unit matches {args.regex!r}")
    failed = False
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(args.j) as pool:
        results = []
        # Each figure as it comes, for long runs; the sorted list at the end.
        for result in pool.map(lambda p: measure(p[1], scratch, p[0], shlex.split(args.launcher)), enumerate(entries)):
            results.append(result)
            print(f"{len(results)}/{len(entries)}", *result[1:3], os.path.basename(result[0]), file=sys.stderr, flush=True)
    root = os.path.abspath(os.path.join(args.build, "..", ".."))
    for file, mb, cpu_s, error in sorted(results, key=lambda r: -(r[1] or 0)):
        if mb is None:
            failed = True
            print(f"failed  {os.path.relpath(file, root)}\n{error}", file=sys.stderr)
        else:
            print(f"{mb:6d} MB  {cpu_s:6.1f} s  {os.path.relpath(file, root)}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
