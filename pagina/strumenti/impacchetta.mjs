// Bundles the page, and the node tests, with esbuild.
//
// The window freezes Object.prototype, and an assignment to a name it holds ("constructor")
// then throws: preact copies its vnodes, whose own "constructor" marks them as made by it, with
// a plain assignment loop. That loop is rebuilt here to define each property instead, which
// is what it means on the fresh objects it fills; the build stops if the pinned preact's loop
// is no longer found.
//
//     node impacchetta.mjs TSCONFIG INDEX_TSX OUT_JS TEST_OUT_DIR [TEST.ts...]
import {readFile} from "node:fs/promises";
import * as esbuild from "esbuild";

const [tsconfig, indice, uscita, proveOut, ...prove] = process.argv.slice(2);
const kCopia = "function w(n,l){for(var u in l)n[u]=l[u];return n}";
const kDefinisce = "function w(n,l){for(var u in l)Object.defineProperty(n,u,{value:l[u],writable:!0,enumerable:!0,configurable:!0});return n}";

const prototipoCongelato = {
  name: "prototipo-congelato",
  setup(build) {
    build.onLoad({filter: /[\\/]preact[\\/]dist[\\/]preact\.module\.js$/}, async (a) => {
      const testo = await readFile(a.path, "utf8");
      if (testo.split(kCopia).length !== 2) throw new Error(`${a.path}: preact's copying loop is not where it was`);
      return {contents: testo.replace(kCopia, kDefinisce), loader: "js"};
    });
  },
};

const comune = {tsconfig, bundle: true, logLevel: "warning", charset: "utf8", plugins: [prototipoCongelato]};
await esbuild.build({...comune, entryPoints: [indice], outfile: uscita, minify: true, format: "iife", target: "es2020",
  legalComments: "none"});
if (prove.length) {
  await esbuild.build({...comune, entryPoints: prove, outdir: proveOut, platform: "node", format: "esm",
    outExtension: {".js": ".mjs"}});
}
