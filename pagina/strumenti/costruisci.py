#!/usr/bin/env python3
"""Builds the main window's page: writes the command client from the command table, checks that
every command of the table is sent by a window (a view of the page or a call window's page in ui/)
or listed with why in strumenti/non-chiamati.txt, checks every
file with tsc (a misspelt command or argument stops here), and bundles (impacchetta.mjs) the page
into OUT/assets/pagina.js and pagina.css for the embedder, and the node tests into OUT/prove/.

    costruisci.py COMANDI_DEF PAGINA_DIR OUT_DIR
"""
import json
import shutil
import pathlib
import subprocess
import sys


def main():
    comandi, pagina, out = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
    bin_ = pagina / "node_modules" / ".bin"
    generati = out / "generati"
    subprocess.run([sys.executable, str(pagina / "strumenti" / "genera-comandi.py"), str(comandi),
                    str(generati / "comandi.ts")], check=True)
    # Every command of the table is sent by some window, the main page or a call window's page in
    # ui/ beside it, or listed with why not.
    subprocess.run([sys.executable, str(pagina / "strumenti" / "genera-comandi.py"), "--controlla", str(comandi),
                    str(pagina / "src"), str(pagina.parent / "ui"), str(pagina / "strumenti" / "non-chiamati.txt")],
                   check=True)
    # The generated client is reached as "@comandi" from the sources.
    tsconfig = out / "tsconfig.json"
    tsconfig.write_text(json.dumps({
        "extends": str(pagina / "tsconfig.json"),
        "compilerOptions": {"baseUrl": str(pagina), "typeRoots": [str(pagina / "node_modules" / "@types")],
                            "paths": {"@comandi": [str(generati / "comandi.ts")]}},
        "include": [str(pagina / "src"), str(pagina / "prove")],
    }, indent=2), encoding="utf-8")
    subprocess.run([str(bin_ / "tsc"), "-p", str(tsconfig)], check=True)
    prove = sorted(str(p) for p in (pagina / "prove").glob("*.test.ts"))
    node = shutil.which("node") or sys.exit("costruisci.py: node is needed to bundle the page")
    subprocess.run([node, str(pagina / "strumenti" / "impacchetta.mjs"), str(tsconfig), str(pagina / "src" / "index.tsx"),
                    str(out / "assets" / "pagina.js"), str(out / "prove"), *prove], check=True, cwd=pagina)

main()
