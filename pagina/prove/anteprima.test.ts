// The composer's link card: one question per pause, none for text without a link, and no
// late answer over newer text.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {Anteprima, type Scheda} from "../src/logica/anteprima";

const scheda = (titolo: string): Scheda => ({biglietto: `b-${titolo}`, titolo, descrizione: "", dominio: "x.it", con_immagine: false});

const banco = () => {
  const chieste: string[] = [];
  const scartate: string[] = [];
  const rispondi = new Map<string, () => void>();
  const c = comandiSu(async (nome, a) => {
    const x = a as {testo?: string; biglietto?: string};
    if (nome === "desktop_anteprima_scarta") {
      scartate.push(String(x.biglietto));
      return {ok: true};
    }
    const testo = String(x.testo);
    chieste.push(testo);
    // Each answer waits until the test lets it go.
    await new Promise<void>((fatto) => rispondi.set(testo, fatto));
    return {ok: scheda(testo)};
  });
  return {c, chieste, scartate, lascia: (t: string) => rispondi.get(t)?.()};
};

const finche = async (vero: () => boolean) => {
  while (!vero()) await new Promise((fatto) => setTimeout(fatto, 1));
};

describe("the composer's link card", () => {
  it("asks once after typing pauses, and nothing for text without a link", async () => {
    const {c, chieste, lascia} = banco();
    const a = new Anteprima(c, 5);
    void a.testo("anna", "guarda https://x");
    void a.testo("anna", "guarda https://x.it");
    const fatto = a.testo("anna", "guarda https://x.it/a");
    await finche(() => chieste.length === 1);
    lascia("guarda https://x.it/a");
    await fatto;
    assert.deepEqual(chieste, ["guarda https://x.it/a"]);
    assert.equal(a.scheda?.titolo, "guarda https://x.it/a");
    await a.testo("anna", "niente link qui");
    assert.equal(a.scheda, null);
    assert.equal(chieste.length, 1);
  });

  it("drops an answer that comes after the text changed or the card was taken away", async () => {
    const {c, chieste, scartate, lascia} = banco();
    const a = new Anteprima(c, 1);
    const prima = a.testo("anna", "www.uno.it");
    await finche(() => chieste.length === 1);
    void a.testo("anna", "ciao");
    lascia("www.uno.it");
    await prima;
    assert.equal(a.scheda, null);
    const seconda = a.testo("anna", "www.due.it");
    await finche(() => chieste.length === 2);
    lascia("www.due.it");
    await seconda;
    await a.togli();
    assert.deepEqual([a.scheda, scartate], [null, ["b-www.due.it"]]);
  });
});
