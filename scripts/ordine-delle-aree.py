#!/usr/bin/env python3
"""Fails when an area of qv-client includes a header of an area above it.

The areas are the folders of libs/qv-client/src and libs/qv-client/include/qv/client; the
files beside them belong to the core, but for the client handle, which sits with the facade, and
the faces of the areas that have one (FACES). Areas on one tier do not include each other either. An area with a face is one class
owning its state, or functions over the store where it keeps none, declared with every entry
that others use in its face `<area>.hpp`; its other headers sit beside its sources: no other
area includes them, and it has no public folder. Usage:

    scripts/ordine-delle-aree.py [ROOT]     ROOT is the project root (default: this tree)
"""

import pathlib
import re
import sys

from ordine_comune import report

# Bottom up; each area may include only the areas of the tiers before its own.
ORDER = [
    # Fault reports sit beneath every area: a panic anywhere reaches them, and they reach none.
    ["guasti"],
    ["errore"],
    ["eventi"],
    ["comune"],
    ["messaggi"],
    ["chiavi"],
    ["allegati"],
    ["contatti"],
    ["dispositivi"],
    ["diretto", "storie"],
    ["invio"],
    ["gruppi"],
    ["registro_chiamate"],
    ["ricezione"],
    ["sessione"],
    ["facciata"],
    # The tests' door to the engine, through the facade's own access.
    ["prova"],
]
# The files beside the areas that are not the core's.
TOP_FILES = {"client": "facciata"}
# The areas with a face, `include/qv/client/<area>.hpp`: an area joins once its other headers
# have moved beside its sources.
FACES = {"allegati", "chiavi", "contatti", "dispositivi", "gruppi", "invio", "registro_chiamate", "ricezione", "sessione", "storie"}

TIER = {area: n for n, tier in enumerate(ORDER) for area in tier}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def area_of(path: pathlib.Path, base: pathlib.Path) -> str:
    rel = path.relative_to(base)
    if len(rel.parts) == 1:
        if rel.stem in FACES and path.suffix == ".hpp":
            return rel.stem
        return TOP_FILES.get(rel.stem, "comune")
    return rel.parts[0]


def private_area(found: pathlib.Path, base: pathlib.Path, src: pathlib.Path, inc: pathlib.Path):
    """The area whose private header this is: a header under src/<area>/ of an area with a face."""
    rel = found.relative_to(base)
    if base != src or len(rel.parts) < 2 or found.suffix != ".hpp":
        return None
    return rel.parts[0] if rel.parts[0] in FACES else None


def resolve(name: str, source: pathlib.Path, src: pathlib.Path, inc: pathlib.Path):
    """The included file and the base it is read against, or None outside qv-client."""
    if name.startswith("qv/client/"):
        return inc / name[len("qv/client/"):], inc
    for base in (source.parent, src):
        candidate = (base / name).resolve()
        if candidate.is_file():
            for root in (src, inc):
                if candidate.is_relative_to(root):
                    return candidate, root
    return None


def check(root: pathlib.Path) -> list[str]:
    client = root / "libs" / "qv-client"
    src = (client / "src").resolve()
    inc = (client / "include" / "qv" / "client").resolve()
    faults = []
    for area in sorted(FACES):
        if not (inc / f"{area}.hpp").is_file():
            faults.append(f"area '{area}' has no face, qv/client/{area}.hpp")
        folder = inc / area
        for path in sorted(folder.rglob("*") if folder.is_dir() else []):
            if path.is_file():
                faults.append(f"{path.relative_to(root)}: area '{area}' has a face, {area}.hpp: "
                              "its other headers sit beside its sources")
    for base in (src, inc):
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".hpp", ".cpp", ".def") or not path.is_file():
                continue
            own = area_of(path, base)
            if own not in TIER:
                faults.append(f"{path.relative_to(root)}: area '{own}' has no place in the order")
                continue
            for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
                found = resolve(name, path, src, inc)
                if found is None:
                    continue
                target = area_of(*found)
                if target == own:
                    continue
                hidden = private_area(*found, src, inc)
                if hidden:
                    faults.append(f"{path.relative_to(root)}: area '{own}' includes {name}, private to "
                                  f"area '{hidden}': include its face, qv/client/{hidden}.hpp")
                    continue
                if target not in TIER:
                    faults.append(f"{path.relative_to(root)}: includes {name}, of area '{target}' "
                                  "that has no place in the order")
                elif TIER[target] >= TIER[own]:
                    faults.append(f"{path.relative_to(root)}: area '{own}' includes {name} "
                                  f"of area '{target}', which is not below it")
    return faults


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    return report(check(root.resolve()), "qv-client's areas keep their order", "includes break the order of qv-client's areas")


if __name__ == "__main__":
    sys.exit(main())
