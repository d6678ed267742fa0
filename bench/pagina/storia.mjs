// The page's own share of a 10,000-message history: the newest page put in (the chat's opening,
// before the window paints it), each page back as the reader scrolls to the first message, and a
// row that comes in while all 10,000 are held. The rows come from memory, so what is timed is the
// page's work alone: the engine's command and WebKit's painting come on top. Goal for the whole
// of each step in the real window: 100 ms. Prints figures; asserts nothing on time.
//
//     node bench/pagina/storia.mjs
import {mkdtemp, rm} from "node:fs/promises";
import {tmpdir} from "node:os";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";

const radice = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const esbuild = await import(pathToFileURL(path.join(radice, "pagina/node_modules/esbuild/lib/main.js")).href);
const cartella = await mkdtemp(path.join(tmpdir(), "banco-storia-"));
const modulo = path.join(cartella, "storia.mjs");
await esbuild.build({entryPoints: [path.join(radice, "pagina/src/logica/storia.ts")], outfile: modulo, bundle: true,
  platform: "node", format: "esm", logLevel: "warning"});
const {Storia} = await import(pathToFileURL(modulo).href);
await rm(cartella, {recursive: true});

const kMessaggi = 10_000;
const kPagina = 50;
const righe = Array.from({length: kMessaggi}, (_, i) => ({
  id: i + 1, uid: `u${i + 1}`, peer: "anna", outgoing: i % 3 === 0, body: `messaggio numero ${i + 1} `.repeat(4),
  at_ms: 1_700_000_000_000 + i * 1_000, state: "consegnato",
}));
// Newest first, as the history command pages; the cursor is found at once, to time the page alone.
const posto = new Map(righe.map((r, i) => [`${r.at_ms}:${r.id}`, i]));
const fonte = {
  async pagina(da, limite) {
    const fine = da.before_at_ms === 0 ? righe.length : posto.get(`${da.before_at_ms}:${da.before_id}`);
    return righe.slice(Math.max(0, fine - limite), fine).reverse();
  },
};

const ms = (inizio) => Number(process.hrtime.bigint() - inizio) / 1e6;
const sintesi = (nome, tempi) => {
  const ordinati = [...tempi].sort((a, b) => a - b);
  const q = (p) => ordinati[Math.min(ordinati.length - 1, Math.floor(p * ordinati.length))].toFixed(3);
  console.log(`${nome.padEnd(44)} n=${String(tempi.length).padStart(4)}  mediana ${q(0.5)} ms  p95 ${q(0.95)} ms  massimo ${q(1)} ms`);
};

const aperture = [];
const pagine = [];
const arrivi = [];
for (let giro = 0; giro < 5; giro++) {
  const storia = new Storia(fonte, kPagina);
  let inizio = process.hrtime.bigint();
  await storia.nuove();
  aperture.push(ms(inizio));
  while (!storia.finita) {
    inizio = process.hrtime.bigint();
    await storia.piuVecchie();
    pagine.push(ms(inizio));
  }
  if (storia.righe.length !== kMessaggi) throw new Error(`${storia.righe.length} rows held, not ${kMessaggi}`);
  for (let i = 0; i < 20; i++) {
    const nuova = {...righe[0], id: kMessaggi + giro * 100 + i + 1, uid: `n${giro}-${i}`, at_ms: 1_800_000_000_000 + i};
    inizio = process.hrtime.bigint();
    storia.applica(nuova);
    arrivi.push(ms(inizio));
  }
}
console.log(`a history of ${kMessaggi} messages, pages of ${kPagina}, the page's work only (node ${process.version})`);
sintesi("opening: the newest page put in", aperture);
sintesi("scrolling: one page back put in", pagine);
sintesi("a row coming in with all of them held", arrivi);
