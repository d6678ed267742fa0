#!/usr/bin/env python3
"""Fails when a folder of the desktop program (src/) includes one above it, or reaches the engine
other than through its front door.

The folders are src/'s own, bottom up in ORDER; folders on one tier do not include each other.
Of qv-client a src/ file may include only the client handle and the facade with the types it
speaks in, and the engine's stateless base (DOOR): no area face, no engine, no core, and not the tests' door to the engine behind
a client handle (TEST_DOOR), which stays for the end-to-end driver, the benchmarks and tests; nor
may it call that door's functions, declared by hand. The tests (src/tests) sit above everything
and are not checked. Usage:

    scripts/ordine-del-desktop.py [ROOT]     ROOT is the project root (default: this tree)
"""

import pathlib
import re
import sys

from ordine_comune import report

# Bottom up; each folder may include only the folders of the tiers before its own.
ORDER = [
    ["lib"],
    ["sistema"],
    ["nucleo"],
    ["custodia", "aggiornamento"],
    ["viste"],
    ["media"],
    ["chiamate"],
    ["comandi"],
    ["avvio"],
    ["programma"],
]
# What of qv-client a src/ file may include: the client handle, its facade, the errors and
# events the facade answers with, and the engine's base, which holds no state of the engine's.
DOOR = ("qv/client/client.hpp", "qv/client/facciata/", "qv/client/errore/", "qv/client/eventi/", "qv/client/base/")
TEST_DOOR = "qv/client/prova/"
UNCHECKED = {"tests"}

TIER = {folder: n for n, tier in enumerate(ORDER) for folder in tier}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
ENGINE = re.compile(r"\b(?:test_engine|test_shared_engine|engine_of|shared_engine_of)\s*\(")


def folder_of_include(name: str, source: pathlib.Path, src: pathlib.Path):
    """The src/ folder an include reaches, by its path from src/ or relative to the file."""
    for base in (source.parent, src):
        candidate = (base / name).resolve()
        if candidate.is_file() and candidate.is_relative_to(src):
            rel = candidate.relative_to(src)
            return rel.parts[0] if len(rel.parts) > 1 else None
    return None


def check(root: pathlib.Path) -> list[str]:
    src = (root / "src").resolve()
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src)
        if len(rel.parts) == 1 or rel.parts[0] in UNCHECKED:
            continue
        own = rel.parts[0]
        shown = path.relative_to(root)
        if own not in TIER:
            faults.append(f"{shown}: folder '{own}' has no place in the order")
            continue
        text = path.read_text(encoding="utf-8")
        for name in INCLUDE.findall(text):
            if name.startswith(TEST_DOOR):
                faults.append(f"{shown}: includes {name}, the tests' door to the engine: use the facade")
                continue
            if name.startswith("qv/client/"):
                if not name.startswith(DOOR):
                    faults.append(f"{shown}: includes {name}, below the engine's facade: "
                                  "reach it through qv/client/facciata/")
                continue
            target = folder_of_include(name, path, src)
            if target is None or target == own:
                continue
            if target not in TIER:
                faults.append(f"{shown}: includes {name}, of folder '{target}' that has no place in the order")
            elif TIER[target] >= TIER[own]:
                faults.append(f"{shown}: folder '{own}' includes {name} of folder '{target}', which is not below it")
        for n, line in enumerate(text.splitlines(), start=1):
            if ENGINE.search(line):
                faults.append(f"{shown}:{n}: takes the engine behind the client handle: use the facade")
    return faults


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    return report(check(root.resolve()), "the desktop's folders keep their order", "faults break the order of the desktop's folders")


if __name__ == "__main__":
    sys.exit(main())
