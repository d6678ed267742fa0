// The marks an outgoing row shows, the errors' place, and the day headings.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {Errori} from "../src/logica/errori";
import {marca, testoDiSistema, unisci, type Riga} from "../src/logica/righe";
import {nomeDelGiorno, nuovoGiorno} from "../src/logica/tempo";

const riga = (cambi: Partial<Riga>): Riga => ({id: 1, uid: "u", peer: "p", outgoing: true, body: "", at_ms: 2_000, state: "inviato", ...cambi});

describe("an outgoing row's true state", () => {
  const avviato = 1_000;
  const casi: [string, Partial<Riga>, string[], ReturnType<typeof marca>][] = [
    ["queued", {state: "in_coda"}, [], "in_coda"],
    ["being sent in this run", {state: "in_invio"}, [], "in_coda"],
    ["cut off by the last stop", {state: "in_invio", at_ms: 500}, [], "non_inviato"],
    ["given up", {state: "non_inviato"}, ["u"], "non_inviato"],
    ["left this PC", {state: "inviato"}, [], "inviato"],
    ["held by the service", {state: "consegnato"}, [], "consegnato"],
    ["read", {state: "inviato"}, ["u"], "letto"],
    ["read after it was held", {state: "consegnato"}, ["u"], "letto"],
    ["received", {outgoing: false, state: "ricevuto"}, ["u"], null],
    ["deleted", {deleted: true}, [], null],
  ];
  for (const [nome, cambi, letti, attesa] of casi) {
    it(nome, () => assert.equal(marca(riga(cambi), new Set(letti), avviato), attesa));
  }
});

describe("a notice's text", () => {
  const casi: [string, {kind: string; da?: string; a?: string}, string | null][] = [
    ["a chat's new name", {kind: "nome_cambiato", da: "Ada", a: "Bea"}, "Ada ora si chiama Bea"],
    ["a chat's name gone", {kind: "nome_cambiato", da: "Ada"}, null],
    ["a member who left", {kind: "membro_uscito", da: "sconosciuto.ab"}, "Bruno e' uscito dal gruppo"],
    ["a member who would not be added", {kind: "aggiunta_rifiutata", da: "sconosciuto.ab"},
      "Bruno non accetta di essere aggiunto ai gruppi da chi non conosce: non e' entrato"],
    ["a group's new name", {kind: "gruppo_rinominato", da: "sconosciuto.ab", a: "Gita"}, "Bruno ha chiamato il gruppo Gita"],
    ["a kind of a later version", {kind: "altro"}, null],
  ];
  for (const [nome, s, attesa] of casi) {
    it(nome, () => assert.equal(testoDiSistema(s, "Bruno"), attesa));
  }
});

describe("rows put together", () => {
  it("orders by time then id, a row met again replaces the one held", () => {
    const a = [riga({id: 2, uid: "b", at_ms: 5}), riga({id: 1, uid: "a", at_ms: 5})];
    const r = unisci(a, [riga({id: 3, uid: "c", at_ms: 1}), riga({id: 2, uid: "b", at_ms: 5, body: "nuovo"})]);
    assert.deepEqual(r.map((x) => [x.uid, x.body]), [["c", ""], ["a", ""], ["b", "nuovo"]]);
  });

  // Rows held in order, by uid and time (their id is the number in the uid).
  const r = (uid: string, at_ms: number, body = "") => riga({id: Number(uid.slice(1)), uid, at_ms, body});
  const tenute = [r("u1", 10), r("u2", 20), r("u3", 30)];
  const casi: [string, Riga[], string[]][] = [
    ["newer rows after the last", [r("u5", 50), r("u4", 40)], ["u1", "u2", "u3", "u4", "u5"]],
    ["an older row come late, in its place", [r("u9", 15)], ["u1", "u9", "u2", "u3"]],
    ["a row replaced where it stands", [r("u2", 20, "nuovo")], ["u1", "u2:nuovo", "u3"]],
    ["a row whose time changed, moved", [r("u1", 35, "dopo")], ["u2", "u3", "u1:dopo"]],
    ["the same row twice in a batch: the later copy", [r("u4", 40, "a"), r("u4", 40, "b")], ["u1", "u2", "u3", "u4:b"]],
    ["equal times by id", [r("u0", 20), r("u7", 20)], ["u1", "u0", "u2", "u7", "u3"]],
    ["nothing", [], ["u1", "u2", "u3"]],
  ];
  for (const [nome, nuove, attese] of casi) {
    it(nome, () => {
      const uniti = unisci(tenute, nuove);
      assert.deepEqual(uniti.map((x) => (x.body ? `${x.uid}:${x.body}` : x.uid)), attese);
      assert.deepEqual(tenute.map((x) => x.uid), ["u1", "u2", "u3"], "the rows held are left as they were");
    });
  }
});

describe("the errors' place", () => {
  it("shows a failure until the next action succeeds", async () => {
    const e = new Errori(async (x) => `spiegato: ${(x as Error).message}`);
    let volte = 0;
    e.ascolta(() => volte++);
    assert.equal(await e.azione(async () => { throw new Error("no"); }), undefined);
    assert.equal(e.testo, "spiegato: no");
    assert.equal(await e.azione(async () => 7), 7);
    assert.equal(e.testo, null);
    await e.azione(async () => 8);
    assert.equal(volte, 2, "a success with nothing shown changes nothing");
  });
  it("what no person asked for shows its failure and clears nothing", async () => {
    const e = new Errori(async (x) => (x as Error).message);
    await e.azione(async () => { throw new Error("rifiutato"); });
    await e.segnala(async () => 1);
    assert.equal(e.testo, "rifiutato");
    await e.segnala(async () => { throw new Error("evento"); });
    assert.equal(e.testo, "evento");
  });
});

describe("days", () => {
  const adesso = new Date(2026, 5, 10, 12, 0).getTime();
  it("names today and yesterday, else the date", () => {
    assert.equal(nomeDelGiorno(new Date(2026, 5, 10, 0, 5).getTime(), adesso), "Oggi");
    assert.equal(nomeDelGiorno(new Date(2026, 5, 9, 23, 59).getTime(), adesso), "Ieri");
    assert.match(nomeDelGiorno(new Date(2026, 5, 8, 9, 0).getTime(), adesso), /2026/);
  });
  it("a heading goes where the day changes", () => {
    const nove = new Date(2026, 5, 9, 23, 0).getTime(), dieci = new Date(2026, 5, 10, 1, 0).getTime();
    assert.deepEqual([nuovoGiorno(nove, undefined), nuovoGiorno(dieci, nove), nuovoGiorno(dieci + 1, dieci)], [true, true, false]);
  });
});
