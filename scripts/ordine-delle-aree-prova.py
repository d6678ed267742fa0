#!/usr/bin/env python3
"""Runs scripts/ordine-delle-aree.py on small trees of its own: a tree in order passes, and each
include planted against the order makes it fail, naming the file and the area it reached."""

import pathlib
import sys

from ordine_comune import run_cases

SCRIPT = pathlib.Path(__file__).with_name("ordine-delle-aree.py")

# A tree in order: the fault reports beneath the error table, the invio area (a face and a private header beside its sources) over the core,
# messaggi, the face of chiavi, allegati (the same), the faces of contatti, dispositivi, storie and
# registro_chiamate, the face of gruppi over invio, and the faces of ricezione and sessione over it;
# the client handle and the facade's access to the engine over all, and the tests' door above them.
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
    "include/qv/client/gruppi.hpp": '#include "qv/client/invio.hpp"\n',
    "include/qv/client/ricezione.hpp": '#include "qv/client/gruppi.hpp"\n',
    "include/qv/client/sessione.hpp": '#include "qv/client/ricezione.hpp"\n',
    "src/client.cpp": '#include "qv/client/invio.hpp"\n#include "qv/client/sessione.hpp"\n',
    "src/facciata/motore_del_client.hpp": '#include "qv/client/client.hpp"\n',
    "src/facciata/bozze.cpp": '#include "facciata/motore_del_client.hpp"\n#include "qv/client/invio.hpp"\n',
    "include/qv/client/prova/motore.hpp": '#include "qv/client/client.hpp"\n',
    "src/prova/motore.cpp": '#include "qv/client/prova/motore.hpp"\n#include "facciata/motore_del_client.hpp"\n',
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
     "include/qv/client/engine.hpp", '#include "qv/client/chiavi.hpp"\n', "area 'comune' includes"),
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
    ("the facade takes the engine through the tests' door",
     "src/facciata/bozze.cpp", '#include "qv/client/prova/motore.hpp"\n', "area 'facciata' includes"),
    ("an area that has no place in the order",
     "src/altrove/x.cpp", '#include "qv/client/engine.hpp"\n', "area 'altrove' has no place"),
]


def write_tree(root: pathlib.Path, files: dict[str, str]) -> None:
    for name, text in files.items():
        path = root / "libs" / "qv-client" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


if __name__ == "__main__":
    # The tier-mate that one planted case includes exists in every planted tree.
    sys.exit(run_cases(SCRIPT, IN_ORDER, PLANTED, write_tree,
                       always={"include/qv/client/diretto/impostazioni.hpp": ""}))
