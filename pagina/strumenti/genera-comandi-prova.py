#!/usr/bin/env python3
"""Runs genera-comandi.py --controlla on small trees of its own: a list that names exactly the
commands no window sends passes, and each way a list can stop telling the truth makes it fail,
naming the command."""

import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).with_name("genera-comandi.py")

TABLE = """\
stato | nucleo | class Nucleo
area | messaggi | non ancora
qv_client_send | nucleo | peer:text body:text | principale | messaggi
qv_client_forward | nucleo | peer:text | principale | messaggi
desktop_stato_chiamata | - | - | principale chiamata-* | chiamate
desktop_segnale_chiamata | - | cosa:text | chiamata-* | chiamate
desktop_diario_chiamata | - | riga:text | chiamata-* | chiamate
"""
PAGE = {"viste/Chat.tsx": 'await c.qv_client_send({peer, body});\nawait c.desktop_stato_chiamata<Stato>();\n'}
UI = {"assets/chiamata.js": 'await window.morvane.invoca("desktop_segnale_chiamata", {cosa});\n'}
EXACT = "# name | why\nqv_client_forward | by id instead\ndesktop_diario_chiamata | native diary\n"

# (what is wrong, files changed as (folder, name, text), the list, what the failure must name)
CASES = [
    ("a call window's command no page sends, left out of the list", [],
     "qv_client_forward | by id instead\n", "no window sends desktop_diario_chiamata"),
    ("a listed command the call window sends", [],
     EXACT + "desktop_segnale_chiamata | native\n", "listed but called or gone: desktop_segnale_chiamata"),
    ("a listed command the main page sends", [],
     EXACT + "qv_client_send | not yet\n", "listed but called or gone: qv_client_send"),
    ("the call window stops sending a command", [("ui", "assets/chiamata.js", "")],
     EXACT, "no window sends desktop_segnale_chiamata"),
    ("a listed command gone from the table", [], EXACT + "qv_client_vecchio | gone\n",
     "listed but called or gone: qv_client_vecchio"),
]


def run(files, lista):
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        trees = {"src": dict(PAGE), "ui": dict(UI)}
        for folder, name, text in files:
            trees[folder][name] = text
        for folder, tree in trees.items():
            for name, text in tree.items():
                (root / folder / name).parent.mkdir(parents=True, exist_ok=True)
                (root / folder / name).write_text(text)
        (root / "comandi.def").write_text(TABLE)
        (root / "lista.txt").write_text(lista)
        return subprocess.run([sys.executable, str(SCRIPT), "--controlla", str(root / "comandi.def"), str(root / "src"),
                               str(root / "ui"), str(root / "lista.txt")], capture_output=True, text=True)


def main():
    failures = []
    exact = run([], EXACT)
    if exact.returncode != 0:
        failures.append(f"the exact list fails: {exact.stderr.strip()}")
    for what, files, lista, named in CASES:
        r = run(files, lista)
        if r.returncode == 0 or named not in r.stderr:
            failures.append(f"{what}: exit {r.returncode}, {r.stderr.strip()!r}")
    for f in failures:
        print(f, file=sys.stderr)
    sys.exit(1 if failures else 0)


main()
