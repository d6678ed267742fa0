#!/usr/bin/python3
"""Our ML-KEM-768 encapsulation, 1,000-member MLS commit and data channel against the npm
peers, the sides run in turn, round after round, so that a change in the machine's load reaches
all of them. Prints each round and the medians, and the ratio against each goal.

Usage: scripts/bench-peers.py [build folder, default build/release] [rounds, default 5] [what...]
`what` is any of encaps, commit, canale (all by default). The build folder needs bench-kem,
bench-mls_group, bench-canale and bench-file_diretti (release preset); the peers are the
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
CHOSEN = sys.argv[3:]
MEMBERS = 1000
# The channels move this many MiB in 61,440-byte messages.
CHANNEL_MIB = 64


def our_run(program, pattern):
    """The one run of the benchmark of ours that `pattern` picks, as its JSON gives it."""
    out = subprocess.run([str(BUILD / "bench" / program), f"--benchmark_filter={pattern}",
                          "--benchmark_format=json", "--benchmark_min_time=1"],
                         check=True, capture_output=True, text=True).stdout
    (run,) = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    return run


def ours(program, name):
    """Milliseconds per iteration of one benchmark of ours."""
    run = our_run(program, f"^{name}$")
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    return run["real_time"] * scale


def our_transfer(program, name):
    """Milliseconds of our side of a channel bench, which runs the bare pair beside it."""
    return our_run(program, f"^{name}/")["ours_s"] * 1e3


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
    # Moving 64 MiB: our channel, our direct file (an attachment's pieces served and fetched),
    # and two ends of each npm stack in one process.
    "canale": [("ours, the channel", lambda: our_transfer("bench-canale", "BM_CanaleDiretto64MiB")),
               ("ours, a direct file", lambda: our_transfer("bench-file_diretti", "BM_FileDiretto64MiB")),
               ("node-datachannel", lambda: peer("canale_pari.mjs", "ndc", CHANNEL_MIB)),
               ("@roamhq/wrtc", lambda: peer("canale_pari.mjs", "wrtc", CHANNEL_MIB))],
}
# (what, our side, the peer's side, the least ratio of the peer's time over ours, or None
# where the ratio is shown with no goal)
GOALS = [("encaps", "ours", "noble", 10.0),
         ("commit", "ours on the pool", "ts-mls", 20.0),
         ("commit", "ours in turn", "ts-mls", 20.0),
         ("canale", "ours, the channel", "node-datachannel", 1.2),
         ("canale", "ours, the channel", "@roamhq/wrtc", None),
         ("canale", "ours, a direct file", "node-datachannel", 1.0),
         ("canale", "ours, a direct file", "@roamhq/wrtc", None)]


def main():
    chosen = {what: sides for what, sides in MEASURES.items() if not CHOSEN or what in CHOSEN}
    figures = {what: {side: [] for side, _ in sides} for what, sides in chosen.items()}
    for r in range(ROUNDS):
        for what, sides in chosen.items():
            for side, measure in sides:
                ms = measure()
                figures[what][side].append(ms)
                print(f"round {r + 1}: {what} {side}: {ms:.4f} ms", flush=True)
    print()
    for what, sides in figures.items():
        for side, values in sides.items():
            median = statistics.median(values)
            speed = f" ({CHANNEL_MIB / median * 1e3:.1f} MiB/s)" if what == "canale" else ""
            print(f"{what} {side}: median {median:.4f} ms{speed}")
    for what, side, peer_side, goal in GOALS:
        if what not in figures:
            continue
        ratio = statistics.median(figures[what][peer_side]) / statistics.median(figures[what][side])
        verdict = "no goal" if goal is None else f"goal {goal:g}x, {'met' if ratio >= goal else 'not met'}"
        print(f"{what} {side}: {ratio:.2f}x {peer_side} ({verdict})")


if __name__ == "__main__":
    main()
