#!/usr/bin/env python3
"""Prints the last lines each failed test wrote, read from ctest's log of the last run.

A run's output can be long enough that only its end is kept or read: the failures' own last
words, said again after the summary, tell why without the whole log.

    ultime-righe-dei-falliti.py BUILD_DIR [LINES]
"""
import pathlib
import re
import sys

build = pathlib.Path(sys.argv[1])
lines = int(sys.argv[2]) if len(sys.argv) > 2 else 8
temporary = build / "Testing" / "Temporary"
failed = temporary / "LastTestsFailed.log"
if not failed.exists():
    sys.exit(0)
# "number:name"; the number tells apart the suites of two test programs that share a name.
failures = [line.split(":", 1) for line in failed.read_text().splitlines() if ":" in line]
try:
    log = (temporary / "LastTest.log").read_text(errors="replace")
except OSError as why:
    # A disk that ran out under the suite can leave the list of failures without the log.
    print(f"ctest's log of the run cannot be read ({why.strerror}): the failures' last lines are not kept")
    sys.exit(0)
for number, name in failures:
    # Each test's output sits between its "Output:" rule and "<end of output>".
    found = re.search(rf'^{re.escape(number)}/\d+ Test: {re.escape(name)}\n.*?^Output:\n-+\n(.*?)^<end of output>',
                      log, re.M | re.S)
    said = [x for x in (found.group(1) if found else "").splitlines() if x.strip()]
    print(f"{name}, its last lines:" if said else f"{name}: no output kept")
    for line in said[-lines:]:
        print(f"  {line[:300]}")
