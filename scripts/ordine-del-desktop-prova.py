#!/usr/bin/env python3
"""Runs scripts/ordine-del-desktop.py on small trees of its own: a tree in order passes, and each
fault planted against the order makes it fail, naming the file and what it reached."""

import pathlib
import sys

from ordine_comune import run_cases

SCRIPT = pathlib.Path(__file__).with_name("ordine-del-desktop.py")

# A tree in order: the shell's labels beneath the commands' permissions, a command over the core
# and the calls, the views reaching the engine by its facade, the start-up over the commands, the
# tests apart.
IN_ORDER = {
    "lib/fatto.hpp": "#include <expected>\n",
    "sistema/guscio/etichette.hpp": '#include "lib/fatto.hpp"\n',
    "nucleo/nucleo.hpp": '#include "sistema/guscio/etichette.hpp"\n#include "qv/client/client.hpp"\n',
    "custodia/custodia.hpp": '#include "nucleo/nucleo.hpp"\n',
    "aggiornamento/versione.hpp": '#include "lib/fatto.hpp"\n',
    "viste/chiusura.cpp": '#include "custodia/custodia.hpp"\n#include "qv/client/facciata/riservatezza.hpp"\n',
    "media/salvataggio.cpp": '#include "viste/chiusura.hpp"\n#include "qv/client/errore/client_error.hpp"\n',
    "viste/chiusura.hpp": "",
    "comandi/permessi.hpp": '#include "../sistema/guscio/etichette.hpp"\n#include "qv/client/eventi/eventi.hpp"\n',
    "chiamate/cella.hpp": '#include "media/salvataggio.hpp"\n',
    "comandi/invio.cpp": '#include "comandi/permessi.hpp"\n#include "media/salvataggio.hpp"\n#include "chiamate/cella.hpp"\n',
    "media/salvataggio.hpp": "",
    "avvio/avvio.cpp": '#include "comandi/permessi.hpp"\n',
    "programma/main.cpp": '#include "avvio/avvio.hpp"\n',
    "avvio/avvio.hpp": "",
    "tests/avvio_test.cpp": ('#include "qv/client/engine.hpp"\n#include "qv/client/prova/motore.hpp"\n'
                             '#include "programma/main.hpp"\nauto& e = test_engine(c);\n'),
    "CMakeLists.txt": "",
}

# (what is planted, file, text appended, what the report must name)
PLANTED = [
    ("the platform layer includes the commands",
     "sistema/guscio/etichette.hpp", '#include "comandi/permessi.hpp"\n', "folder 'sistema' includes"),
    ("a folder reaches one above it by a relative path",
     "nucleo/nucleo.hpp", '#include "../avvio/avvio.hpp"\n', "folder 'nucleo' includes"),
    ("a folder includes another of its own tier",
     "custodia/custodia.hpp", '#include "aggiornamento/versione.hpp"\n', "of folder 'aggiornamento'"),
    ("the media include the commands",
     "media/salvataggio.cpp", '#include "comandi/permessi.hpp"\n', "folder 'media' includes"),
    ("a command includes an area face",
     "comandi/invio.cpp", '#include "qv/client/contatti.hpp"\n', "below the engine's facade"),
    ("a command includes the engine",
     "comandi/invio.cpp", '#include "qv/client/engine.hpp"\n', "below the engine's facade"),
    ("a view includes the core of qv-client",
     "viste/chiusura.cpp", '#include "qv/client/comune.hpp"\n', "below the engine's facade"),
    ("a command includes the tests' door to the engine",
     "comandi/invio.cpp", '#include "qv/client/prova/motore.hpp"\n', "the tests' door"),
    ("a command takes the engine behind the handle, the door declared by hand",
     "comandi/invio.cpp", "auto ora = test_engine(motore).orologio;\n", "takes the engine"),
    ("the core takes it through a pointer",
     "nucleo/nucleo.hpp", "auto& e = test_engine (*client);\n", "takes the engine"),
    ("a view takes the shared engine",
     "viste/chiusura.cpp", "auto e = test_shared_engine(c);\n", "takes the engine"),
    ("the calls include the commands",
     "chiamate/cella.hpp", '#include "comandi/permessi.hpp"\n', "folder 'chiamate' includes"),
    ("a folder that has no place in the order",
     "telefono/cella.cpp", '#include "lib/fatto.hpp"\n', "folder 'telefono' has no place"),
]


def write_tree(root: pathlib.Path, files: dict[str, str]) -> None:
    for name, text in files.items():
        path = root / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


if __name__ == "__main__":
    sys.exit(run_cases(SCRIPT, IN_ORDER, PLANTED, write_tree))
