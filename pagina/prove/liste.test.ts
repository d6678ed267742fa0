// The lists of people: membership changes, the narrowed chat list, and what is written and read back.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {conMembro, Liste, nellaLista, type Lista} from "../src/logica/liste";
import type {Chat} from "../src/logica/negozio";

const chat = (peer: string): Chat => ({
  peer, chiave_invio: peer, impronta: "ab", non_letti: 0, pinned: false, archived: false, blocked: false, richiesta: false,
  chat_bloccata: false, verified: false,
});
const lista = (id: string, ...membri: string[]): Lista => ({id, nome: id, membri});

describe("a list's members", () => {
  const liste = [lista("amici", "anna"), lista("lavoro", "anna", "bruno")];
  const casi: [string, string, string, boolean, string[][]][] = [
    ["a person put in", "amici", "bruno", true, [["anna", "bruno"], ["anna", "bruno"]]],
    ["a person put in twice stays once", "amici", "anna", true, [["anna"], ["anna", "bruno"]]],
    ["a person taken out of one list only", "lavoro", "anna", false, [["anna"], ["bruno"]]],
    ["a list that is gone changes nothing", "altra", "cleo", true, [["anna"], ["anna", "bruno"]]],
  ];
  for (const [nome, id, peer, dentro, attesa] of casi) {
    it(nome, () => assert.deepEqual(conMembro(liste, id, peer, dentro).map((l) => l.membri), attesa));
  }
});

describe("the chat list narrowed to a list", () => {
  const elenco = [chat("anna"), chat("bruno"), chat("cleo")];
  const liste = [lista("amici", "cleo", "anna")];
  const casi: [string, string, string[]][] = [
    ["every chat with no list chosen", "", ["anna", "bruno", "cleo"]],
    ["the list's chats, in the list's own order", "amici", ["anna", "cleo"]],
    ["every chat once the chosen list is gone", "sparita", ["anna", "bruno", "cleo"]],
  ];
  for (const [nome, scelta, attesa] of casi) {
    it(nome, () => assert.deepEqual(nellaLista(elenco, liste, scelta).map((x) => x.peer), attesa));
  }
});

describe("lists written and read back", () => {
  // The engine as a store that drops a member it will not keep, as it does for hidden chats.
  const banco = () => {
    let salvate: Lista[] = [lista("amici", "anna")];
    const scritte: string[] = [];
    const c = comandiSu(async (nome, a) => {
      if (nome === "qv_client_liste") return {ok: salvate};
      if (nome === "qv_client_set_liste") {
        const testo = (a as {liste: string}).liste;
        scritte.push(testo);
        salvate = (JSON.parse(testo) as Lista[]).map((l) => ({...l, membri: l.membri.filter((m) => m !== "nascosta")}));
        return {ok: salvate.length};
      }
      return {error: nome};
    });
    return {c, scritte};
  };

  it("a new list is written as a JSON text with the others, and what the engine kept is shown", async () => {
    const {c, scritte} = banco();
    const l = new Liste(c, () => "nuova");
    await l.leggi();
    await l.crea("  Lavoro ");
    assert.deepEqual(JSON.parse(scritte[0]), [lista("amici", "anna"), {id: "nuova", nome: "Lavoro", membri: []}]);
    await l.metti("nuova", "nascosta", true);
    assert.deepEqual(l.liste.map((x) => x.membri), [["anna"], []]);
  });

  it("a chosen list that is taken away leaves every chat in view", async () => {
    const {c} = banco();
    const l = new Liste(c);
    await l.leggi();
    l.scegli("amici");
    await l.togli("amici");
    assert.deepEqual([l.liste, l.scelta], [[], ""]);
  });
});
