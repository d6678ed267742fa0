#!/usr/bin/env python3
"""Builds the main window's page: writes the command client from the command table, checks
every file with tsc (a misspelt command or argument stops here), bundles the page into
OUT/assets/pagina.js and pagina.css for the embedder, and the node tests into OUT/prove/.

    costruisci.py COMANDI_DEF PAGINA_DIR OUT_DIR
"""
import json
import pathlib
import subprocess
import sys


def main():
    comandi, pagina, out = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
    bin_ = pagina / "node_modules" / ".bin"
    generati = out / "generati"
    subprocess.run([sys.executable, str(pagina / "strumenti" / "genera-comandi.py"), str(comandi),
                    str(generati / "comandi.ts")], check=True)
    # The generated client is reached as "@comandi" from the sources.
    tsconfig = out / "tsconfig.json"
    tsconfig.write_text(json.dumps({
        "extends": str(pagina / "tsconfig.json"),
        "compilerOptions": {"baseUrl": str(pagina), "typeRoots": [str(pagina / "node_modules" / "@types")],
                            "paths": {"@comandi": [str(generati / "comandi.ts")]}},
        "include": [str(pagina / "src"), str(pagina / "prove")],
    }, indent=2), encoding="utf-8")
    subprocess.run([str(bin_ / "tsc"), "-p", str(tsconfig)], check=True)
    comune = [f"--tsconfig={tsconfig}", "--bundle", "--log-level=warning", "--charset=utf8"]
    subprocess.run([str(bin_ / "esbuild"), str(pagina / "src" / "index.tsx"), *comune, "--minify", "--format=iife",
                    "--target=es2020", "--legal-comments=none", f"--outfile={out / 'assets' / 'pagina.js'}"], check=True)
    prove = sorted(str(p) for p in (pagina / "prove").glob("*.test.ts"))
    subprocess.run([str(bin_ / "esbuild"), *prove, *comune, "--platform=node", "--format=esm",
                    "--out-extension:.js=.mjs", f"--outdir={out / 'prove'}"], check=True)


main()
