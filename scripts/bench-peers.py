#!/usr/bin/python3
"""Our ML-KEM-768 encapsulation and 1,000-member MLS commit against the npm peers, the two
sides run in turn, round after round, so that a change in the machine's load reaches both.
Prints each round and the medians, and the ratio against each goal.

Usage: scripts/bench-peers.py [build folder, default build/release] [rounds, default 5]
The build folder needs bench-kem and bench-mls_group (release preset); the peers are the
packages under tests/ (scripts/setup.sh installs them).
"""
import json
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "release"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
MEMBERS = 1000
GOALS = {"encaps": 10.0, "commit": 20.0}


def ours(program, name):
    """Milliseconds per iteration of one benchmark of ours."""
    out = subprocess.run([str(BUILD / "bench" / program), f"--benchmark_filter=^{name}$",
                          "--benchmark_format=json", "--benchmark_min_time=1"],
                         check=True, capture_output=True, text=True).stdout
    (run,) = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    return run["real_time"] * scale


def peer(script, *args):
    """Milliseconds per operation of a peer, from its one line "<what>_<unit> <value>"."""
    out = subprocess.run(["node", str(ROOT / "bench" / "peers" / script), *map(str, args)],
                         check=True, capture_output=True, text=True).stdout.split()
    unit = out[0].rsplit("_", 1)[1]
    return float(out[1]) * {"us": 1e-3, "ms": 1.0}[unit]


MEASURES = {
    "encaps": [("ours", lambda: ours("bench-kem", "MlKemEncaps")),
               ("noble", lambda: peer("noble_mlkem.mjs", 1))],
    "commit": [("ours on the pool", lambda: ours("bench-mls_group", f"BM_CommitWithPathOnThePool/{MEMBERS}")),
               ("ours in turn", lambda: ours("bench-mls_group", f"BM_CommitWithPath/{MEMBERS}")),
               ("ts-mls", lambda: peer("ts_mls_commit.mjs", MEMBERS, 2))],
}


def main():
    figures = {what: {side: [] for side, _ in sides} for what, sides in MEASURES.items()}
    for r in range(ROUNDS):
        for what, sides in MEASURES.items():
            for side, measure in sides:
                ms = measure()
                figures[what][side].append(ms)
                print(f"round {r + 1}: {what} {side}: {ms:.4f} ms", flush=True)
    print()
    for what, sides in figures.items():
        medians = {side: statistics.median(values) for side, values in sides.items()}
        peer_side = list(medians)[-1]
        for side, median in medians.items():
            print(f"{what} {side}: median {median:.4f} ms")
        for side, median in list(medians.items())[:-1]:
            ratio = medians[peer_side] / median
            verdict = "met" if ratio >= GOALS[what] else "not met"
            print(f"{what} {side}: {ratio:.1f}x {peer_side} (goal {GOALS[what]:g}x, {verdict})")


if __name__ == "__main__":
    main()
