"""What the two order checks share: the report of a check, and the run of a check's own cases on
small trees, one in order and one per planted fault."""

import pathlib
import subprocess
import sys
import tempfile
from typing import Callable, Optional


def report(faults: list[str], kept: str, broken: str) -> int:
    """Prints each fault, then the verdict; the exit status of the check."""
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} {broken}")
        return 1
    print(kept)
    return 0


def run_cases(script: pathlib.Path, in_order: dict[str, str],
              planted: list[tuple[str, str, Optional[str], str]],
              write_tree: Callable[[pathlib.Path, dict[str, str]], None],
              always: Optional[dict[str, str]] = None) -> int:
    """The tree in order must pass; each planted case (what, file, text appended or None to
    delete the file, what the report must name) must fail, naming the file and the fault."""

    def run(root: pathlib.Path) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, str(script), str(root)], capture_output=True, text=True)

    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "in_ordine"
        write_tree(root, in_order)
        result = run(root)
        if result.returncode != 0:
            failures.append(f"a tree in order fails:\n{result.stdout}")
        for n, (what, name, text, expected) in enumerate(planted):
            root = pathlib.Path(tmp) / f"piantato_{n}"
            files = dict(in_order)
            files.setdefault(name, "")
            if text is None:
                del files[name]
            else:
                files[name] += text
            for extra, content in (always or {}).items():
                files.setdefault(extra, content)
            write_tree(root, files)
            result = run(root)
            if result.returncode == 0:
                failures.append(f"{what}: the check passes")
            elif (text is not None and name.split("/")[-1] not in result.stdout) or expected not in result.stdout:
                failures.append(f"{what}: the report does not name it:\n{result.stdout}")
    total = len(planted) + 1
    for failure in failures:
        print(failure)
    print(f"{total - len(failures)} of {total} cases as expected")
    return 1 if failures else 0
