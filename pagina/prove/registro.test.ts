// The call log over a fake bridge: pages after the oldest call held, what a late page may not undo,
// and the seen mark asked for only when something is unseen.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {nomeDellaVoce, Registro, type VoceDiRegistro} from "../src/logica/registro";

const voce = (i: number, cambi: Partial<VoceDiRegistro> = {}): VoceDiRegistro => ({
  id: `c${i}`, call_id: `k${i}`, peer: "anna", chiave_invio: "anna.01", impronta: "ab", at_ms: 1_000 + i * 10,
  esito: "parlata", video: false, ho_chiamato_io: true, non_vista: false, ...cambi,
});

// Answers as the log's command pages: newest first, strictly before the cursor (time, then id).
const banco = (voci: VoceDiRegistro[]) => {
  const chiamate: {nome: string; a: Record<string, unknown>}[] = [];
  let trattieni: Promise<void> | null = null;
  const c = comandiSu(async (nome, a) => {
    const x = a as Record<string, unknown>;
    chiamate.push({nome, a: x});
    if (nome === "qv_client_registro_chiamate") {
      if (Number(x.prima_di_ms) > 0 && trattieni) await trattieni;
      const prima = (v: VoceDiRegistro) => Number(x.prima_di_ms) <= 0 || v.at_ms < Number(x.prima_di_ms) ||
        (v.at_ms === Number(x.prima_di_ms) && v.id < String(x.prima_di_id));
      return {ok: voci.filter(prima).sort((p, q) => q.at_ms - p.at_ms || (q.id < p.id ? -1 : 1)).slice(0, Number(x.limite))};
    }
    if (nome === "qv_client_chiamate_perse_non_viste") return {ok: voci.filter((v) => v.non_vista).length};
    if (nome === "qv_client_svuota_registro") {
      voci.length = 0;
      return {ok: null};
    }
    return {ok: null};
  });
  return {c, chiamate, trattieni: (p: Promise<void>) => { trattieni = p; }};
};

describe("the call log's pages", () => {
  it("reads page after page from the oldest call held, each call once, equal times included", async () => {
    const voci = Array.from({length: 7}, (_, i) => voce(i + 1, {at_ms: i < 4 ? 5_000 : 1_000 + i}));
    const {c, chiamate} = banco(voci);
    const r = new Registro(c, 3);
    await r.leggi();
    while (!r.finito) await r.piuVecchie();
    assert.deepEqual(r.voci.map((v) => v.id).sort(), voci.map((v) => v.id).sort());
    assert.equal(new Set(r.voci.map((v) => v.id)).size, 7);
    const ultima = chiamate.filter((x) => x.nome === "qv_client_registro_chiamate").at(-1)!;
    assert.ok(Number(ultima.a.prima_di_ms) > 0 && typeof ultima.a.prima_di_id === "string");
  });

  it("drops a page asked for before the log was cleared", async () => {
    const {c, trattieni} = banco(Array.from({length: 6}, (_, i) => voce(i + 1)));
    const r = new Registro(c, 3);
    await r.leggi();
    let lascia = () => {};
    trattieni(new Promise<void>((fatto) => { lascia = fatto; }));
    const tardi = r.piuVecchie();
    await r.svuota();
    lascia();
    await tardi;
    assert.deepEqual([r.voci.length, r.finito], [0, true]);
  });
});

describe("seeing the missed calls", () => {
  it("marks them seen once, and asks nothing when none is unseen", async () => {
    const {c, chiamate} = banco([voce(1, {esito: "persa", non_vista: true, ho_chiamato_io: false}), voce(2)]);
    const r = new Registro(c);
    await r.leggi();
    assert.equal(r.perse, 1);
    await r.visto();
    await r.visto();
    assert.equal(chiamate.filter((x) => x.nome === "qv_client_segna_registro_visto").length, 1);
    assert.deepEqual([r.perse, r.voci.some((v) => v.non_vista)], [0, false]);
  });
});

describe("who a call was with", () => {
  it("names people as the chat list does and groups by their name", () => {
    const casi: [Partial<VoceDiRegistro>, string][] = [
      [{soprannome: "Annina", nome_mostrato: "Anna"}, "Annina"],
      [{nome_mostrato: "Anna"}, "Anna"],
      [{nome_mostrato: "Anna Maria Beatrice Carolina De Santis Ro", nome_tagliato: true},
        "Anna Maria Beatrice Carolina De Santis Ro…"],
      [{}, "anna.01"],
      [{chiave_invio: null}, "ab"],
      // A placeholder user name tells no more than the fingerprint's tag the list shows.
      [{chiave_invio: "sconosciuto.9f6a86e152719790f5c8"}, "ab"],
      [{group_id: "g1", nome_gruppo: "Gita"}, "Gita"],
      [{group_id: "g1", nome_gruppo: null}, "senza nome"],
    ];
    for (const [cambi, atteso] of casi) assert.equal(nomeDellaVoce(voce(1, cambi), "senza nome"), atteso);
  });
});
