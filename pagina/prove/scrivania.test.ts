// What the page and the desktop tell each other: the notification's chat, the unread count for
// the badge, timed messages swept out of the history in view, and the timer strip's sentence.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {fraseDellaFascia, type VistaFascia} from "../src/logica/fascia";
import {Negozio, type Chat, type Gruppo} from "../src/logica/negozio";
import type {Riga} from "../src/logica/righe";
import {daAprire} from "../src/logica/scrivania";
import {testi} from "../src/testi";

describe("the chat a clicked notification opens", () => {
  const casi: [string, string | null, ReturnType<typeof daAprire>][] = [
    ["a chat", "a:anna", {tipo: "chat", peer: "anna"}],
    ["a group", "g:g1", {tipo: "gruppo", id: "g1"}],
    ["nothing clicked", null, null],
    ["a tag too short to name anything", "a:", null],
    ["a tag of another kind", "x:anna", null],
  ];
  for (const [nome, tag, atteso] of casi) it(nome, () => assert.deepEqual(daAprire(tag), atteso));
});

const chat = (peer: string, non_letti: number): Chat => ({
  peer, chiave_invio: peer, impronta: "ab", non_letti, pinned: false, archived: false, blocked: false, richiesta: false,
  chat_bloccata: false, verified: false,
});
const riga = (id: number, cambi: Partial<Riga> = {}): Riga => ({
  id, uid: `u${id}`, peer: "anna", outgoing: false, body: `testo ${id}`, at_ms: 1_000 + id, state: "ricevuto", ...cambi,
});

// A bridge with one chat's and one group's history; it records what is asked.
const banco = () => {
  const chiamate: string[] = [];
  const gruppo: Gruppo = {id: "g1", persone: 2, membri: []};
  const risposte: Record<string, (a: Record<string, unknown>) => unknown> = {
    qv_client_messages_before: (a) => (a.before_at_ms === 0 ? [riga(3), riga(2), riga(1)] : []),
    qv_client_group_messages_before: (a) => (a.before_at_ms === 0 ? [riga(2, {group_id: "g1"}), riga(1, {group_id: "g1"})] : []),
    qv_client_conversations: () => [chat("anna", 2), chat("bruno", 3)],
    qv_client_groups: () => [{...gruppo}],
    qv_client_group_unread: () => 4,
    qv_client_group_last: () => ({at_ms: 9, anteprima: "ciao", mia: false}),
  };
  const c = comandiSu(async (nome, a) => {
    chiamate.push(nome);
    const r = risposte[nome];
    return r ? {ok: r(a as Record<string, unknown>)} : {error: `nessuna risposta per ${nome}`};
  });
  return {c, chiamate};
};

describe("the unread count for the badge", () => {
  it("adds the chats' and the groups' counts, and a read chat leaves it", async () => {
    const {c} = banco();
    const n = new Negozio(c, 50);
    await n.leggiElenco();
    await n.leggiGruppi();
    assert.equal(n.nonLetti, 9);
    assert.equal(n.gruppoDi("g1")?.ultimo?.anteprima, "ciao");
    n.letta("bruno");
    assert.equal(n.nonLetti, 6);
  });
});

describe("timed messages swept", () => {
  const casi: [string, "chat" | "gruppo", {messages: number[]; group_messages: number[]}, number[], string[]][] = [
    ["a chat's rows go from the chat in view", "chat", {messages: [2, 7], group_messages: [1]}, [1, 3],
      ["qv_client_conversations", "qv_client_groups"]],
    ["a group's rows go from the group in view", "gruppo", {messages: [1], group_messages: [1]}, [2],
      ["qv_client_conversations", "qv_client_groups"]],
    ["nothing swept reads nothing", "chat", {messages: [], group_messages: []}, [1, 2, 3], []],
  ];
  for (const [nome, tipo, scaduti, restano, letti] of casi) {
    it(nome, async () => {
      const {c, chiamate} = banco();
      const n = new Negozio(c, 50);
      const s = await n.apri(tipo === "chat" ? {tipo, peer: "anna"} : {tipo, id: "g1"});
      const prima = chiamate.length;
      await n.scaduti(scaduti);
      assert.deepEqual(s.righe.map((r) => r.id), restano);
      assert.deepEqual(chiamate.slice(prima).filter((x) => !x.startsWith("qv_client_group_")), letti);
    });
  }
});

describe("the timer strip's sentence", () => {
  const vista = (fascia: VistaFascia["fascia"]): VistaFascia => ({orologino: null, fascia, scade_ms: 6000});
  const casi: [string, VistaFascia, string | null][] = [
    ["no strip", vista(null), null],
    ["set by the other person, with its duration", vista({genere: "accesa", frase: "scadenza_avviso", durata: {quanti: 1, unita: "ore"}}),
      `${testi.scadenzaAvviso} 1 ${testi.ora}.`],
    ["set here, in days", vista({genere: "confermata", frase: "scadenza_accesa", durata: {quanti: 7, unita: "giorni"}}),
      `${testi.scadenzaAccesa} 7 ${testi.giorni}.`],
    ["turned off in a group, with no duration", vista({genere: "spenta", frase: "scadenza_gruppo_spenta", durata: null}),
      testi.scadenzaGruppoSpenta],
  ];
  for (const [nome, v, atteso] of casi) it(nome, () => assert.equal(fraseDellaFascia(v), atteso));
});
