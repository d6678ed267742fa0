// The long history's drawn stretch: which entries are drawn for a view and the entries' heights,
// the spacers that stand for the rest, and the reader's place as rows come in before or after.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {Altezze, cimaDelPosto, copre, finestra, posizioni, primaInVista, type Posto} from "../src/logica/finestra";

const chiavi = (prefisso: string, n: number) => Array.from({length: n}, (_, i) => `${prefisso}${i}`);
// Heights measured for the keys given, the rest left to the estimate.
const misurate = (misure: [string, number][]) => {
  const a = new Altezze(48);
  for (const [k, h] of misure) a.metti(k, h);
  return a;
};
const tutte = (keys: string[], h: (i: number) => number) => misurate(keys.map((k, i) => [k, h(i)]));

describe("the entries drawn for a view", () => {
  const cento = chiavi("r", 100);
  const pari = tutte(cento, () => 10);
  // One entry far taller than the rest, as a very long text is.
  const alta = tutte(cento, (i) => (i === 50 ? 2_000 : 10));
  const casi: [string, Altezze, number, {da: number; a: number; sopra: number; sotto: number}][] = [
    ["at the top: the view and the margin below", pari, 0, {da: 0, a: 15, sopra: 0, sotto: 850}],
    ["in the middle: the margin on both sides", pari, 500, {da: 45, a: 65, sopra: 450, sotto: 350}],
    ["between two entries' tops: the one cut by the margin's edge is drawn", pari, 505, {da: 45, a: 66, sopra: 450, sotto: 340}],
    ["at the bottom: the margin above, nothing below", pari, 900, {da: 85, a: 100, sopra: 850, sotto: 0}],
    ["past the bottom, as before a drawing catches up: still the last entries", pari, 5_000, {da: 85, a: 100, sopra: 850, sotto: 0}],
    ["inside a tall entry: that entry alone", alta, 1_000, {da: 50, a: 51, sopra: 500, sotto: 490}],
    ["just above a tall entry: the margin above and the tall one", alta, 480, {da: 43, a: 51, sopra: 430, sotto: 490}],
  ];
  for (const [nome, altezze, cima, attesa] of casi) {
    it(nome, () => {
      const pos = posizioni(cento, altezze);
      const w = finestra(pos, cima, 100, 50);
      assert.deepEqual(w, attesa);
      // The spacers and the entries drawn make the whole height: the scroll bar stays true.
      const disegnate = cento.slice(w.da, w.a).reduce((s, k) => s + altezze.di(k), 0);
      assert.equal(w.sopra + disegnate + w.sotto, pos[100]);
    });
  }

  it("an empty list draws nothing", () => assert.deepEqual(finestra(posizioni([], pari), 0, 100, 50), {da: 0, a: 0, sopra: 0, sotto: 0}));
});

describe("the height of an entry never drawn", () => {
  const casi: [string, [string, number][], number][] = [
    ["with none measured: the default", [], 48],
    ["the mean of those measured", [["a", 20], ["b", 40], ["c", 90]], 50],
    ["an entry measured again counts once, as last measured", [["a", 90], ["b", 40], ["a", 20]], 30],
  ];
  for (const [nome, misure, attesa] of casi) it(nome, () => assert.equal(misurate(misure).di("mai"), attesa));
});

describe("the heights kept as entries leave the list", () => {
  // [case, entries left, their heights then]
  const casi: [string, string[], Record<string, number>][] = [
    ["an entry gone is estimated again, from the mean of those kept", ["a", "b"], {a: 20, b: 40, c: 30, mai: 30}],
    ["a list that holds every entry keeps every height", ["a", "b", "c", "d"], {a: 20, b: 40, c: 90, mai: 50}],
    ["a list that holds none keeps none", [], {a: 48, mai: 48}],
  ];
  for (const [nome, tenute, attese] of casi) {
    it(nome, () => {
      const altezze = misurate([["a", 20], ["b", 40], ["c", 90]]);
      altezze.tieniSolo(tenute);
      for (const [chiave, attesa] of Object.entries(attese)) assert.equal(altezze.di(chiave), attesa, chiave);
    });
  }
});

describe("the reader's place as the rows change", () => {
  const vecchie = chiavi("r", 20);
  const altezze = tutte(vecchie, () => 30);
  const pagina = chiavi("p", 50);
  const nuove = chiavi("n", 5);
  const sulla = (chiave: string, scarto: number): Posto => ({alFondo: false, chiave, scarto});
  // [case, rows after the change, place, where the view's top is then]
  const casi: [string, string[], Posto, number | null][] = [
    ["a page put in before: the row on top keeps its offset, below the page's estimated height",
      [...pagina, ...vecchie], sulla("r3", 7), 50 * 30 + 3 * 30 - 7],
    ["rows come after: the row on top stays where it was", [...vecchie, ...nuove], sulla("r3", 7), 3 * 30 - 7],
    ["at the bottom, rows come after: the view follows the newest", [...vecchie, ...nuove], {alFondo: true}, 25 * 30 - 100],
    ["at the bottom of a list shorter than the view: the top", vecchie.slice(0, 2), {alFondo: true}, 0],
    ["the row on top is gone: no place to keep", vecchie.filter((k) => k !== "r3"), sulla("r3", 7), null],
  ];
  for (const [nome, dopo, posto, attesa] of casi) {
    it(nome, () => {
      const pos = posizioni(dopo, altezze);
      const cima = cimaDelPosto(dopo, pos, posto, 100);
      assert.equal(cima, attesa);
      // The row kept on top is among those drawn around the view.
      if (cima !== null && !posto.alFondo) {
        const w = finestra(pos, cima, 100, 50);
        const i = dopo.indexOf(posto.chiave);
        assert.ok(w.da <= i && i < w.a, `${i} outside ${w.da}..${w.a}`);
      }
    });
  }
});

describe("the row first in view", () => {
  // A day heading, then rows; headings are never the row kept on top.
  const keys = ["giorno:1", "r0", "r1", "giorno:2", "r2", "r3"];
  const pos = posizioni(keys, tutte(keys, (i) => (keys[i]!.startsWith("giorno") ? 20 : 40)));
  const riga = (k: string) => !k.startsWith("giorno");
  const casi: [string, number, {chiave: string; scarto: number} | null][] = [
    ["at the top: the first row below its heading", 0, {chiave: "r0", scarto: 20}],
    ["a row cut by the view's top: that row, above the top", 30, {chiave: "r0", scarto: -10}],
    ["the view's top on a heading: the row after it", 105, {chiave: "r2", scarto: 15}],
    ["the top on a row's last pixel: that row", 139, {chiave: "r2", scarto: -19}],
    ["past every row: none", 500, null],
  ];
  for (const [nome, cima, attesa] of casi) it(nome, () => assert.deepEqual(primaInVista(keys, pos, cima, riga), attesa));
});

describe("whether the entries drawn still reach round the view", () => {
  const cento = chiavi("r", 100);
  const pos = posizioni(cento, tutte(cento, () => 10));
  const w = finestra(pos, 500, 100, 50);
  const casi: [string, number, boolean][] = [
    ["where it was drawn", 500, true],
    ["moved by less than half the margin", 520, true],
    ["moved down by more than half the margin", 530, false],
    ["moved up by more than half the margin", 470, false],
  ];
  for (const [nome, cima, attesa] of casi) it(nome, () => assert.equal(copre(w, pos, cima, 100, 25), attesa));
});
