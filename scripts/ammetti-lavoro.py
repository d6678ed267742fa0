#!/usr/bin/python3
"""Runs a build job once the memory it may reach fits beside the jobs already running.

Usage: scripts/ammetti-lavoro.py <state folder> <peak MB> <command> [argument...]

The build runs every compile and link through here (cmake/QvJobMemory.cmake makes it the launcher,
with the peak measured for each kind of job). The state folder holds the budget, written when the
build is configured, and a file for each running job with its peak. A job starts when its peak
and those of the running jobs stay within the budget, or when no other job runs; otherwise it
waits, in order of arrival. It then becomes the command itself, so its file counts for exactly as
long as the command runs: a job that fails or is killed frees its share without a step of its own.
"""
import contextlib
import fcntl
import os
import sys
import time

WAIT_S = 0.1


def start_time(pid):
    """The process's start time in clock ticks, which tells it from a later process given the same
    pid; None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    # The command name, in parentheses, may hold spaces: the fields count from its end.
    return stat[stat.rindex(")") + 2:].split()[19]


def live_entries(folder):
    """The entries of the folder whose process still runs, as (name, content); the others go."""
    entries = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        try:
            with open(path) as f:
                peak, started = f.read().split()
        except (OSError, ValueError):
            continue
        pid = name.rsplit("-", 1)[-1]
        if start_time(pid) == started:
            entries.append((name, int(peak)))
        else:
            # Another job may have taken it away first: it is gone either way.
            with contextlib.suppress(FileNotFoundError):
                os.unlink(path)
    return entries


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    state, peak, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    running = os.path.join(state, "in-corso")
    waiting = os.path.join(state, "in-attesa")
    pid = os.getpid()
    me = f"{peak} {start_time(pid)}"
    # Arrival order across processes: the system-wide monotonic clock.
    queued_as = f"{time.monotonic_ns():020d}-{pid}"
    queued = False
    with open(os.path.join(state, "lock"), "w") as lock:
        while True:
            fcntl.flock(lock, fcntl.LOCK_EX)
            # Read again each time: configuring the build again while jobs wait sets a new budget.
            with open(os.path.join(state, "bilancio")) as f:
                budget = int(f.read())
            jobs = live_entries(running)
            queue = [name for name, _ in live_entries(waiting)]
            first = queue[:1] == [queued_as] if queued else not queue
            used = sum(p for _, p in jobs)
            if first and (not jobs or used + peak <= budget):
                with open(os.path.join(running, str(pid)), "w") as f:
                    f.write(me)
                if queued:
                    os.unlink(os.path.join(waiting, queued_as))
                break
            if not queued:
                with open(os.path.join(waiting, queued_as), "w") as f:
                    f.write(me)
                queued = True
            fcntl.flock(lock, fcntl.LOCK_UN)
            time.sleep(WAIT_S)
    # The lock's file closes above; the entry stays while the command, under this pid, runs.
    try:
        os.execvp(command[0], command)
    except OSError as e:
        sys.exit(f"ammetti-lavoro.py: cannot run {command[0]}: {e.strerror}")


if __name__ == "__main__":
    main()
