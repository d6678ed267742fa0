#!/usr/bin/env python3
"""Runs scripts/ordine-delle-aree.py on small trees of its own: a tree in order passes, and each
include planted against the order makes it fail, naming the file and the area it reached."""

import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).with_name("ordine-delle-aree.py")

# A tree in order: the fault reports beneath the error table, the invio area (a face and a private header beside its sources) over the core,
# messaggi, the face of chiavi, allegati (the same), the faces of contatti, dispositivi, storie and
# registro_chiamate, and the faces of ricezione and sessione over invio; the client handle over all.
IN_ORDER = {
    "include/qv/client/engine.hpp": '#include "qv/client/eventi/eventi.hpp"\n#include "qv/store/base/store.hpp"\n',
    "include/qv/client/guasti/servizio.hpp": '#include "qv/esecuzione/custodito.hpp"\n#include "qv/crypto/invariant.hpp"\n',
    "src/guasti/servizio.cpp": '#include "qv/client/guasti/servizio.hpp"\n#include "guasti/traccia.hpp"\n',
    "src/guasti/traccia.hpp": "",
    "include/qv/client/errore/errori.hpp": '#include "qv/client/guasti/servizio.hpp"\n',
    "include/qv/client/eventi/eventi.hpp": '#include "qv/client/errore/errori.hpp"\n',
    "include/qv/client/messaggi/corpi.hpp": '#include "qv/client/engine.hpp"\n',
    "include/qv/client/chiavi.hpp": '#include "qv/client/messaggi/corpi.hpp"\n',
    "include/qv/client/allegati.hpp": '#include "qv/client/chiavi.hpp"\n',
    "include/qv/client/contatti.hpp": '#include "qv/client/allegati.hpp"\n',
    "include/qv/client/dispositivi.hpp": '#include "qv/client/contatti.hpp"\n',
    "include/qv/client/storie.hpp": '#include "qv/client/allegati.hpp"\n',
    "include/qv/client/registro_chiamate.hpp": '#include "qv/client/contatti.hpp"\n',
    "src/allegati/caricamenti.hpp": '#include "qv/client/allegati.hpp"\n',
    "src/allegati/caricamenti.cpp": '#include "allegati/caricamenti.hpp"\n#include "qv/client/allegati.hpp"\n',
    "include/qv/client/invio.hpp": '#include "qv/client/chiavi.hpp"\n#include "qv/client/allegati.hpp"\n',
    "src/invio/registro_invio.hpp": "",
    "src/invio/ingresso.cpp": '#include "qv/client/invio.hpp"\n#include "registro_invio.hpp"\n',
    "src/chiavi/catena.cpp": '#include "qv/client/chiavi.hpp"\n',
    "include/qv/client/ricezione.hpp": '#include "qv/client/invio.hpp"\n',
    "include/qv/client/sessione.hpp": '#include "qv/client/ricezione.hpp"\n',
    "src/client.cpp": '#include "qv/client/invio.hpp"\n#include "qv/client/sessione.hpp"\n',
}

# (what is planted, file, text appended, what the report must name)
PLANTED = [
    ("a source includes a public header of an area above",
     "src/chiavi/catena.cpp", '#include "qv/client/invio.hpp"\n', "area 'chiavi' includes"),
    ("a public header includes one of an area above",
     "include/qv/client/messaggi/corpi.hpp", '#include "qv/client/chiavi.hpp"\n', "area 'messaggi' includes"),
    ("a source reaches a private header of an area above by its path",
     "src/chiavi/catena.cpp", '#include "invio/registro_invio.hpp"\n', "area 'chiavi' includes"),
    ("a source reaches it by a relative path",
     "src/chiavi/catena.cpp", '#include "../invio/registro_invio.hpp"\n', "area 'chiavi' includes"),
    ("the core includes an area",
     "include/qv/client/engine.hpp", '#include "qv/client/chiavi.hpp"\n', "area 'nucleo' includes"),
    ("an area includes another of its own tier",
     "include/qv/client/storie.hpp", '#include "qv/client/diretto/impostazioni.hpp"\n', "of area 'diretto'"),
    ("a face includes a header of an area above",
     "include/qv/client/allegati.hpp", '#include "qv/client/invio.hpp"\n', "area 'allegati' includes"),
    ("an area above reaches a private header of an area with a face",
     "src/invio/ingresso.cpp", '#include "allegati/caricamenti.hpp"\n', "private to area 'allegati'"),
    ("an area listed with a face has none",
     "include/qv/client/allegati.hpp", None, "area 'allegati' has no face"),
    ("an area with a face keeps a public folder",
     "include/qv/client/allegati/caricamenti.hpp", "", "has a face"),
    ("the fault reports include the lowest area above them",
     "src/guasti/servizio.cpp", '#include "qv/client/errore/errori.hpp"\n', "area 'guasti' includes"),
    ("an area that has no place in the order",
     "src/altrove/x.cpp", '#include "qv/client/engine.hpp"\n', "area 'altrove' has no place"),
]


def write_tree(root: pathlib.Path, files: dict[str, str]) -> None:
    for name, text in files.items():
        path = root / "libs" / "qv-client" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


def main() -> int:
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "in_ordine"
        write_tree(root, IN_ORDER)
        result = run(root)
        if result.returncode != 0:
            failures.append(f"a tree in order fails:\n{result.stdout}")
        for n, (what, name, planted, expected) in enumerate(PLANTED):
            root = pathlib.Path(tmp) / f"piantato_{n}"
            files = dict(IN_ORDER)
            files.setdefault(name, "")
            if planted is None:
                del files[name]
            else:
                files[name] += planted
            files.setdefault("include/qv/client/diretto/impostazioni.hpp", "")
            write_tree(root, files)
            result = run(root)
            if result.returncode == 0:
                failures.append(f"{what}: the check passes")
            elif (planted is not None and name.split("/")[-1] not in result.stdout) or expected not in result.stdout:
                failures.append(f"{what}: the report does not name it:\n{result.stdout}")
    total = len(PLANTED) + 1
    for failure in failures:
        print(failure)
    print(f"{total - len(failures)} of {total} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
