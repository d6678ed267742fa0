// The settings' archive over a fake bridge whose answers the test releases: what the bar shows
// while the command runs and after it answers, and what the commands are sent.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {Archivio} from "../src/logica/archivio";

// Each call waits until the test answers it, with a value or an error reply.
const banco = () => {
  const chiamate: {nome: string; a: Record<string, unknown>; rispondi: (r: unknown) => void}[] = [];
  const c = comandiSu((nome, a) => new Promise((rispondi) => chiamate.push({nome, a: a as Record<string, unknown>, rispondi})));
  const archivio = new Archivio(c);
  const barre: (string | null)[] = [];
  archivio.ascolta(() => barre.push(archivio.avanzamento && `${archivio.avanzamento.fatti}/${archivio.avanzamento.totale}`));
  return {archivio, chiamate, barre};
};

const comandi = [
  {nome: "desktop_esporta_archivio", avvia: (a: Archivio, p: string) => a.esporta("backup", p), risposta: {frame: 9, allegati: 2}},
  {nome: "desktop_importa_archivio", avvia: (a: Archivio, p: string) => a.importa(p),
    risposta: {contatti: 1, messaggi: 4, gruppi: 0, messaggi_di_gruppo: 3, allegati: 0}},
];

for (const comando of comandi) {
  describe(`the bar of ${comando.nome}`, () => {
    it("shows from the start, follows the engine inside its range, and hides once the command answers", async () => {
      const {archivio, chiamate, barre} = banco();
      const fatto = comando.avvia(archivio, "segreta");
      assert.deepEqual([chiamate.length, barre], [1, ["0/1"]]);
      archivio.progresso(300, 1000);
      archivio.progresso(0, 0);
      archivio.progresso(1200, 1000);
      archivio.progresso(-5, 1000);
      chiamate[0].rispondi({ok: comando.risposta});
      assert.deepEqual(await fatto, comando.risposta);
      // Progress that comes after the answer shows nothing again.
      archivio.progresso(1000, 1000);
      assert.deepEqual(barre, ["0/1", "300/1000", "1000/1000", "0/1000", null]);
      assert.equal(archivio.avanzamento, null);
    });

    it("hides when the command fails or the dialog closes without a file", async () => {
      const casi: [string, unknown][] = [["an error", {error: "l'archivio e alterato", code: "backup"}], ["no file", {ok: null}]];
      for (const [caso, risposta] of casi) {
        const {archivio, chiamate, barre} = banco();
        const fatto = comando.avvia(archivio, "");
        archivio.progresso(1, 2);
        chiamate[0].rispondi(risposta);
        if ("error" in (risposta as object)) await assert.rejects(fatto, /alterato/, caso);
        else assert.equal(await fatto, null, caso);
        assert.deepEqual(barre, ["0/1", "1/2", null], caso);
      }
    });

    it("sends the passphrase given, null for an empty field", async () => {
      for (const [data, attesa] of [["cavallo batteria", "cavallo batteria"], ["", null]] as const) {
        const {archivio, chiamate} = banco();
        const fatto = comando.avvia(archivio, data);
        chiamate[0].rispondi({ok: null});
        await fatto;
        assert.equal(chiamate[0].nome, comando.nome);
        assert.equal(chiamate[0].a.passphrase, attesa);
      }
    });
  });
}

describe("one archive at a time", () => {
  it("sends no second command while one runs, and the first one's bar stays until it answers", async () => {
    const {archivio, chiamate, barre} = banco();
    const primo = archivio.esporta("compliance", "");
    archivio.progresso(5, 10);
    assert.equal(await archivio.importa("x"), null);
    assert.equal(await archivio.esporta("backup", "y"), null);
    assert.deepEqual([chiamate.length, chiamate[0].a], [1, {scopo: "compliance", passphrase: null}]);
    assert.deepEqual(archivio.avanzamento, {fatti: 5, totale: 10});
    chiamate[0].rispondi({ok: {frame: 3, allegati: 0}});
    await primo;
    const dopo = archivio.importa("z");
    assert.equal(chiamate.length, 2);
    chiamate[1].rispondi({ok: null});
    await dopo;
    assert.deepEqual(barre, ["0/1", "5/10", null, "0/1", null]);
  });
});

describe("the values the bar was given", () => {
  it("are kept while the command runs, each change once, and stay after it until the next command starts", async () => {
    const {archivio, chiamate} = banco();
    const primo = archivio.importa("x");
    for (const [fatti, totale] of [[0, 1], [40, 100], [40, 100], [100, 100]]) archivio.progresso(fatti, totale);
    chiamate[0].rispondi({ok: null});
    await primo;
    // Progress after the answer moves nothing.
    archivio.progresso(5, 9);
    assert.deepEqual(archivio.valori, ["0/1", "40/100", "100/100"]);
    const dopo = archivio.esporta("backup", "y");
    assert.deepEqual(archivio.valori, ["0/1"]);
    archivio.progresso(3, 9);
    chiamate[1].rispondi({ok: null});
    await dopo;
    assert.deepEqual(archivio.valori, ["0/1", "3/9"]);
  });
});

describe("the imports counted for what the settings read again", () => {
  const casi: [string, unknown, number][] = [
    ["an import done", {ok: {contatti: 1, messaggi: 0, gruppi: 0, messaggi_di_gruppo: 0, allegati: 0}}, 1],
    ["a dialog closed without a file", {ok: null}, 0],
    ["an import refused", {error: "la passphrase non apre l'archivio", code: "backup_passphrase_non_apre"}, 0],
  ];
  for (const [come, risposta, importati] of casi) {
    it(come, async () => {
      const {archivio, chiamate} = banco();
      const fatto = archivio.importa("segreta").catch(() => null);
      chiamate[0].rispondi(risposta);
      await fatto;
      assert.equal(archivio.importati, importati);
    });
  }
});
