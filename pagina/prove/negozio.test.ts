// The window's state over a fake bridge: paging back, events applied in place, what is read again.
import assert from "node:assert/strict";
import {describe, it, mock} from "node:test";
import {comandiSu, type Evento} from "../src/ponte";
import {kScritturaDura, Negozio, type Chat} from "../src/logica/negozio";
import {Raccolta} from "../src/logica/raccolta";
import {kDetteTenute, Ricevute} from "../src/logica/ricevute";
import {Storia} from "../src/logica/storia";
import type {Riga} from "../src/logica/righe";

const riga = (i: number, cambi: Partial<Riga> = {}): Riga => ({
  id: i, uid: `u${i}`, peer: "anna", outgoing: false, body: `testo ${i}`, at_ms: 1_000 + i * 10, state: "ricevuto", ...cambi,
});
const chat = (peer: string, cambi: Partial<Chat> = {}): Chat => ({
  peer, chiave_invio: peer, impronta: "ab", non_letti: 0, pinned: false, archived: false, blocked: false, richiesta: false,
  chat_bloccata: false, verified: false, ...cambi,
});

// A bridge that answers from a stored history the way the history commands page it, and records every call.
const banco = (storia: Riga[], elenco: Chat[] = [chat("anna"), chat("bruno")]) => {
  const chiamate: {nome: string; a: Record<string, unknown>}[] = [];
  const risposte: Record<string, (a: Record<string, unknown>) => unknown> = {
    qv_client_messages_before: (a) => {
      const prima = (r: Riga) => a.before_at_ms === 0 ||
        r.at_ms < Number(a.before_at_ms) || (r.at_ms === Number(a.before_at_ms) && r.id < Number(a.before_id));
      return storia.filter((r) => r.peer === a.peer && prima(r)).sort((x, y) => y.at_ms - x.at_ms || y.id - x.id)
        .slice(0, Number(a.limit));
    },
    qv_client_conversations: () => elenco.map((x) => ({...x})),
    qv_client_groups: () => [],
  };
  const c = comandiSu(async (nome, a) => {
    chiamate.push({nome, a: a as Record<string, unknown>});
    const r = risposte[nome];
    return r ? {ok: r(a as Record<string, unknown>)} : {error: `nessuna risposta per ${nome}`};
  });
  return {c, chiamate, risposte};
};

describe("paging back through the history", () => {
  it("reads page after page from the oldest row held, each row once, and stops at the first", async () => {
    const {c, chiamate} = banco(Array.from({length: 120}, (_, i) => riga(i + 1)));
    const n = new Negozio(c, 50);
    const s = await n.apri({tipo: "chat", peer: "anna"});
    assert.deepEqual([s.righe.length, s.righe[0].id, s.righe.at(-1)!.id, s.finita], [50, 71, 120, false]);
    await s.piuVecchie();
    assert.deepEqual(chiamate.at(-1)!.a, {peer: "anna", before_at_ms: s.righe[50].at_ms, before_id: 71, limit: 50});
    await s.piuVecchie();
    assert.deepEqual([s.righe.length, s.righe[0].id, s.finita], [120, 1, true]);
    assert.deepEqual(s.righe.map((r) => r.id), Array.from({length: 120}, (_, i) => i + 1));
    const prima = chiamate.length;
    await s.piuVecchie();
    assert.equal(chiamate.length, prima, "no reading past the first row");
  });

  it("asks once while a reading runs", async () => {
    const {c, chiamate} = banco(Array.from({length: 120}, (_, i) => riga(i + 1)));
    const s = await new Negozio(c, 50).apri({tipo: "chat", peer: "anna"});
    await Promise.all([s.piuVecchie(), s.piuVecchie(), s.piuVecchie()]);
    assert.equal(chiamate.filter((x) => x.nome === "qv_client_messages_before").length, 2);
  });

  it("keeps the older pages when the newest is read again", async () => {
    const storia = Array.from({length: 80}, (_, i) => riga(i + 1));
    const {c} = banco(storia);
    const s = await new Negozio(c, 50).apri({tipo: "chat", peer: "anna"});
    await s.piuVecchie();
    storia.push(riga(81));
    await s.nuove();
    assert.deepEqual([s.righe.length, s.righe[0].id, s.righe.at(-1)!.id], [81, 1, 81]);
  });

  it("held to its newest rows for a reader at the bottom, pages back again to the first row, each row once", async () => {
    const storia = Array.from({length: 120}, (_, i) => riga(i + 1));
    const {c} = banco(storia);
    const s = await new Negozio(c, 50).apri({tipo: "chat", peer: "anna"});
    await s.piuVecchie();
    await s.piuVecchie();
    // Rows that came by events after the pages: the history keeps the newest ones only.
    const arrivate = Array.from({length: 30}, (_, i) => riga(121 + i));
    storia.push(...arrivate);
    s.applica(arrivate);
    let detti = 0;
    s.ascolta(() => detti++);
    s.tieniLeUltime(40);
    assert.deepEqual([s.righe.length, s.righe[0].id, s.righe.at(-1)!.id, s.finita, detti], [40, 111, 150, false, 1]);
    s.tieniLeUltime(40);
    assert.equal(detti, 1, "nothing to let go is no change");
    while (!s.finita) await s.piuVecchie();
    assert.deepEqual(s.righe.map((r) => r.id), Array.from({length: 150}, (_, i) => i + 1));
  });

  it("a short history is whole on its first page", async () => {
    const {c} = banco([riga(1), riga(2)]);
    const s = await new Negozio(c, 50).apri({tipo: "chat", peer: "anna"});
    assert.equal(s.finita, true);
  });
});

describe("a history brought to a row a search found", () => {
  const lunga = () => Array.from({length: 2000}, (_, i) => riga(i + 1));
  const casi: [string, number, number, boolean][] = [
    // The row, the rows then held, whether the first row is in.
    ["a row on the newest page is read by no further page", 1990, 50, false],
    ["a row far back is reached in long pages, held down to the newest row", 500, 1550, false],
    ["the chat's first row", 1, 2000, true],
  ];
  for (const [come, id, tenute, finita] of casi) {
    it(come, async () => {
      const {c} = banco(lunga());
      const s = await new Negozio(c, 50).apri({tipo: "chat", peer: "anna"});
      let detti = 0;
      s.ascolta(() => detti++);
      await s.vaiA(`u${id}`);
      assert.deepEqual([s.righe.length, s.finita, s.mira, s.giroDellaMira], [tenute, finita, `u${id}`, 1]);
      assert.deepEqual(s.righe.map((r) => r.id), Array.from({length: tenute}, (_, i) => 2001 - tenute + i), "one run to the newest");
      assert.ok(detti > 0);
    });
  }

  it("a reader at the bottom lets nothing go while the history goes back to the row", async () => {
    const {c} = banco(lunga());
    const s = await new Negozio(c, 50).apri({tipo: "chat", peer: "anna"});
    // The view stays at the bottom, holding only the newest rows, until it is brought to the row.
    s.ascolta(() => s.mira || s.tieniLeUltime(200));
    await s.vaiA("u100");
    assert.ok(s.righe.some((r) => r.uid === "u100"), `${s.righe.length} rows held, from ${s.righe[0]!.id}`);
  });

  it("a row no page holds leaves the history at its start, the row still aimed at", async () => {
    const {c} = banco(lunga());
    const s = await new Negozio(c, 50).apri({tipo: "chat", peer: "anna"});
    await s.vaiA("andata");
    assert.deepEqual([s.righe.length, s.finita, s.mira], [2000, true, "andata"]);
  });
});

describe("events applied in place", () => {
  const aperta = async () => {
    const b = banco([riga(1), riga(2)]);
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    const s = await n.apri({tipo: "chat", peer: "anna"});
    b.chiamate.length = 0;
    return {...b, n, s};
  };

  it("a row an event carries goes in with no command issued", async () => {
    const {n, s, chiamate} = await aperta();
    const eventi: Evento[] = [
      {type: "message_received", peer: "anna", riga: {...riga(3)}},
      {type: "message_received", peer: "bruno", riga: {...riga(4, {peer: "bruno"})}},
      {type: "message_queued", peer: "anna", riga: {...riga(5, {outgoing: true, state: "in_coda"})}},
      {type: "message_accepted", client_id: "x", riga: {...riga(5, {outgoing: true, state: "inviato"})}},
      {type: "message_edited", peer: "anna", message_uid: "u1", riga: {...riga(1, {body: "nuovo", edited: true})}},
      {type: "messages_read", peer: "anna", message_uids: ["u5"]},
      {type: "reaction_changed", peer: "anna", message_uid: "u2", who: "anna", emoji: "👍"},
    ];
    await n.eventi(eventi);
    assert.equal(chiamate.length, 0, chiamate.map((x) => x.nome).join(", "));
    assert.deepEqual(s.righe.map((r) => [r.uid, r.state, r.body]),
      [["u1", "ricevuto", "nuovo"], ["u2", "ricevuto", "testo 2"], ["u3", "ricevuto", "testo 3"], ["u5", "inviato", "testo 5"]]);
    assert.ok(s.letti.has("u5"));
    assert.deepEqual([...s.reazioni.get("u2")!.values()], ["👍"]);
    const bruno = n.chatDi("bruno")!;
    assert.deepEqual([bruno.anteprima, bruno.non_letti], ["testo 4", 1], "the other chat's line moves, unread counted");
    assert.equal(n.chatDi("anna")!.non_letti, 0, "the open chat counts nothing unread");
  });

  it("the other person's typing, and a group member's, shows until they stop, send, or go quiet, with no command issued", async () => {
    mock.timers.enable({apis: ["setTimeout"]});
    try {
      const {n, chiamate} = await aperta();
      let disegni = 0;
      n.ascolta(() => disegni++);
      const scrivono = () => ["anna", "bruno"].filter((p) => n.staScrivendo(p));
      await n.eventi([{type: "typing", peer: "anna", active: true}, {type: "typing", peer: "bruno", active: true}]);
      assert.deepEqual(scrivono(), ["anna", "bruno"]);
      await n.eventi([{type: "typing", peer: "bruno", active: false}]);
      assert.deepEqual(scrivono(), ["anna"], "a stop ends it");
      await n.eventi([{type: "message_received", peer: "anna", riga: {...riga(3)}}]);
      assert.deepEqual(scrivono(), [], "what was being typed came");
      // A notice renewed before its time keeps it; one not renewed ends at its time.
      await n.eventi([{type: "typing", peer: "anna", active: true}]);
      mock.timers.tick(kScritturaDura - 1);
      await n.eventi([{type: "typing", peer: "anna", active: true}]);
      mock.timers.tick(kScritturaDura - 1);
      assert.deepEqual(scrivono(), ["anna"]);
      const prima = disegni;
      mock.timers.tick(1);
      assert.deepEqual(scrivono(), []);
      assert.equal(disegni, prima + 1, "its end is drawn");
      // In a group each member's notice holds apart, and none reads the group list again.
      await n.eventi([{type: "group_typing", group_id: "g1", who: "bea", active: true},
        {type: "group_typing", group_id: "g1", who: "ugo", active: true}]);
      assert.deepEqual(n.scrivonoNelGruppo("g1"), ["bea", "ugo"]);
      await n.eventi([{type: "group_typing", group_id: "g1", who: "bea", active: false}]);
      assert.deepEqual(n.scrivonoNelGruppo("g1"), ["ugo"]);
      mock.timers.tick(kScritturaDura);
      assert.deepEqual(n.scrivonoNelGruppo("g1"), []);
      // The content-free notices the engine sends as nudges change nothing shown.
      const ancora = disegni;
      await n.eventi([{type: "typing", peer: "bruno", active: false}]);
      assert.equal(disegni, ancora);
      assert.equal(chiamate.length, 0, chiamate.map((x) => x.nome).join(", "));
    } finally {
      mock.timers.reset();
    }
  });

  it("a message taken over a direct channel shows delivered with no command issued", async () => {
    const b = banco([
      riga(1, {outgoing: true, state: "inviato"}), riga(2, {outgoing: true, state: "in_invio"}),
      riga(3, {outgoing: true, state: "letto"}), riga(4),
    ]);
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    const s = await n.apri({tipo: "chat", peer: "anna"});
    b.chiamate.length = 0;
    await n.eventi(["u1", "u2", "u3", "u4"].map((uid) => ({type: "consegnato_diretto", peer: "anna", uid})));
    await n.eventi([{type: "consegnato_diretto", peer: "bruno", uid: "u1"}]);
    assert.equal(b.chiamate.length, 0, b.chiamate.map((x) => x.nome).join(", "));
    assert.deepEqual(s.righe.map((r) => [r.uid, r.state]),
      [["u1", "consegnato"], ["u2", "consegnato"], ["u3", "letto"], ["u4", "ricevuto"]]);
  });

  it("without a row, only what the event names is read again, once per batch", async () => {
    const {n, chiamate} = await aperta();
    await n.eventi([
      {type: "message_received", peer: "anna", uid: "u9"},
      {type: "message_deleted", peer: "anna", message_uid: "u1"},
    ]);
    assert.deepEqual(chiamate.map((x) => x.nome).sort(), ["qv_client_conversations", "qv_client_messages_before"]);
    chiamate.length = 0;
    await n.eventi([{type: "message_received", peer: "bruno", uid: "u8"}]);
    assert.deepEqual(chiamate.map((x) => x.nome), ["qv_client_conversations"], "another chat's history is not read");
    chiamate.length = 0;
    await n.eventi([{type: "message_received", peer: "ANNA", uid: "u10"}]);
    assert.deepEqual(chiamate.map((x) => x.nome).sort(), ["qv_client_conversations", "qv_client_messages_before"],
      "a user name is the open chat's whatever its case");
    chiamate.length = 0;
    await n.eventi([{type: "message_received", peer: "aci:nuovo", uid: "u11"}]);
    assert.deepEqual(chiamate.map((x) => x.nome).sort(), ["qv_client_conversations", "qv_client_messages_before"],
      "a name the list does not know may be the open chat's");
    chiamate.length = 0;
    await n.eventi([{type: "typing", peer: "anna", active: true}, {type: "outbox_flushed", sent: 1}]);
    assert.equal(chiamate.length, 0);
    // The service's answers for a read receipt or a typing mark carry no row: there is nothing to read.
    await n.eventi([{type: "message_accepted", client_id: "c1"}, {type: "message_rejected", client_id: "c2", message: "x"}]);
    assert.equal(chiamate.length, 0, chiamate.map((x) => x.nome).join(", "));
  });

  it("a notice the core wrote into the open chat is read with the newest page; another chat's reads the list", async () => {
    const avviso = riga(3, {uid: "", body: "", sistema: {kind: "nome_cambiato", da: "Ada", a: "Bea"}});
    const b = banco([riga(1), riga(2)]);
    const n = new Negozio(b.c, 50);
    const s = await n.apri({tipo: "chat", peer: "anna"});
    const storia = [riga(1), riga(2), avviso, riga(4, {uid: "", body: "", sistema: {kind: "chiave_account_ruotata"}})];
    b.risposte.qv_client_messages_before = () => [...storia].reverse();
    for (const type of ["profilo_aggiornato", "chiave_account_ruotata", "dispositivi_cambiati", "schermata_fatta",
      "messaggio_non_aperto"]) {
      b.chiamate.length = 0;
      await n.eventi([{type, peer: "anna"}]);
      assert.deepEqual(b.chiamate.map((x) => x.nome).sort(), ["qv_client_conversations", "qv_client_messages_before"], type);
    }
    assert.deepEqual(s.righe.map((r) => r.id), [1, 2, 3, 4]);
    b.chiamate.length = 0;
    await n.eventi([{type: "profilo_aggiornato", peer: "bruno"}]);
    assert.deepEqual(b.chiamate.map((x) => x.nome), ["qv_client_conversations"]);
  });

  it("the queue written out, or an answer with no row, reads the newest page again only while a queued row is held", async () => {
    const b = banco([riga(1), riga(2, {outgoing: true, state: "in_coda"})]);
    const n = new Negozio(b.c, 50);
    const s = await n.apri({tipo: "chat", peer: "anna"});
    b.chiamate.length = 0;
    // The engine settled the queued row as sent with no event of its own.
    b.risposte.qv_client_messages_before = () => [riga(2, {outgoing: true, state: "inviato"}), riga(1)];
    await n.eventi([{type: "outbox_flushed", sent: 1}, {type: "message_accepted", client_id: "c1"}]);
    assert.deepEqual(b.chiamate.map((x) => x.nome), ["qv_client_messages_before"], "once per batch");
    assert.equal(s.righe[1].state, "inviato");
    b.chiamate.length = 0;
    await n.eventi([{type: "outbox_flushed", sent: 1}, {type: "message_accepted", client_id: "c2"}]);
    assert.equal(b.chiamate.length, 0, "nothing queued is held any more");
  });

  it("a chat marked read counts none unread in the list, under any of its names", async () => {
    const b = banco([riga(1)], [chat("aci:anna", {chiave_invio: "Anna", non_letti: 3}), chat("bruno", {non_letti: 2})]);
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    b.chiamate.length = 0;
    n.letta("anna");
    assert.deepEqual(n.elenco.map((x) => x.non_letti), [0, 2]);
    assert.equal(b.chiamate.length, 0);
  });

  it("a row for a chat the list does not know reads the list", async () => {
    const {n, chiamate} = await aperta();
    await n.eventi([{type: "message_received", peer: "cleo", riga: {...riga(7, {peer: "cleo"})}}]);
    assert.deepEqual(chiamate.map((x) => x.nome), ["qv_client_conversations"]);
  });

  it("a group's row goes into the open group with no command; another group's row reads nothing", async () => {
    const storia = [riga(1, {peer: "bruno", group_id: "g1"})];
    const b = banco([]);
    const n = new Negozio(comandiSu(async (nome, a) => {
      b.chiamate.push({nome, a: a as Record<string, unknown>});
      return {ok: nome === "qv_client_group_messages_before" ? storia : []};
    }), 50);
    const s = await n.apri({tipo: "gruppo", id: "g1"});
    b.chiamate.length = 0;
    await n.eventi([
      {type: "group_message", group_id: "g1", riga: {...riga(2, {peer: "cleo", group_id: "g1"})}},
      {type: "group_message", group_id: "g2", riga: {...riga(3, {peer: "cleo", group_id: "g2"})}},
      {type: "group_reaction", group_id: "g1", message_uid: "u1", who: "cleo", emoji: "🎉"},
    ]);
    assert.equal(b.chiamate.length, 0, b.chiamate.map((x) => x.nome).join(", "));
    assert.deepEqual(s.righe.map((r) => r.uid), ["u1", "u2"]);
    assert.deepEqual([...s.reazioni.get("u1")!.values()], ["🎉"]);
  });

  // A message whose event a stopped run had queued is announced again at the next start, over a
  // history and a list already read with its row in them.
  it("a message event told again shows its row once, in a chat and in a group", async () => {
    const {n, s, chiamate} = await aperta();
    const voce = chat("anna", {anteprima: "testo 2", non_letti: 0});
    for (let volta = 0; volta < 2; volta++) await n.eventi([{type: "message_received", peer: "anna", riga: {...riga(2)}, voce}]);
    assert.deepEqual(s.righe.map((r) => r.uid), ["u1", "u2"]);
    assert.deepEqual([n.chatDi("anna")!.non_letti, n.chatDi("anna")!.anteprima], [0, "testo 2"]);
    assert.deepEqual(chiamate, []);

    const storia = [riga(1, {peer: "bruno", group_id: "g1"}), riga(2, {peer: "cleo", group_id: "g1"})];
    const g = new Negozio(comandiSu(async (nome) => ({ok: nome === "qv_client_group_messages_before" ? storia : []})), 50);
    const sg = await g.apri({tipo: "gruppo", id: "g1"});
    const ancora: Evento = {type: "group_message", group_id: "g1", riga: {...storia[1]!}};
    await g.eventi([ancora, ancora]);
    await g.eventi([ancora]);
    assert.deepEqual(sg.righe.map((r) => r.uid), ["u1", "u2"]);
  });

  it("an archive taken in reads the list, the groups and the open history again, once for the batch", async () => {
    for (const tipo of ["archivio_importato", "cronologia_ricevuta"]) {
      const {n, chiamate, s} = await aperta();
      await n.eventi([{type: tipo, messaggi: 3, contatti: 1}, {type: tipo, messaggi: 0, contatti: 0}]);
      assert.deepEqual(chiamate.map((x) => x.nome).sort(),
        ["qv_client_conversations", "qv_client_groups", "qv_client_messages_before"], tipo);
      assert.equal(n.storia, s, tipo);
    }
  });

  it("the connection follows the events", async () => {
    const {n} = await aperta();
    await n.eventi([{type: "connected"}]);
    assert.equal(n.connesso, true);
    await n.eventi([{type: "disconnected", reason: "x"}]);
    assert.equal(n.connesso, false);
  });
});

describe("a burst of events", () => {
  // Anna's chat open and read, Bruno's not; the page's turns run when the test says.
  const banchetto = async () => {
    const b = banco([riga(1), riga(2)]);
    b.risposte.qv_client_mark_read = () => true;
    b.risposte.qv_client_send_read_receipt = () => true;
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    const s = await n.apri({tipo: "chat", peer: "anna"});
    // Each batch told at once: the interval between tellings is the next test's.
    const ricevute = new Ricevute(b.c, () => {}, {intervalloMs: 0, ora: () => 0, aspetta: (_, fatto) => fatto()});
    await ricevute.segna(n, "anna");
    b.chiamate.length = 0;
    const turni: (() => void)[] = [];
    const lotti: number[] = [];
    let fermo: Promise<void> = Promise.resolve();
    const r = new Raccolta(async (eventi) => {
      lotti.push(eventi.length);
      await fermo;
      await n.eventi(eventi);
      await ricevute.segna(n, "anna");
    }, (fatto) => turni.push(fatto));
    const disegni = {storia: 0, negozio: 0};
    s.ascolta(() => disegni.storia++);
    n.ascolta(() => disegni.negozio++);
    const turno = async () => {
      turni.shift()!();
      // The batch's commands answer on later turns of the event loop.
      for (let i = 0; i < 20; i++) await new Promise((fatto) => setImmediate(fatto));
    };
    return {...b, n, s, r, turni, lotti, disegni, turno, ferma: (p: Promise<void>) => { fermo = p; }};
  };
  const ricevuto = (i: number, peer = "anna"): Evento[] => [{type: "message_received", peer, riga: {...riga(i, {peer})}}];

  it("is applied once on the next turn: one drawing, one read mark up to the newest row, one receipt for them all", async () => {
    const {r, n, s, turni, lotti, disegni, chiamate, turno} = await banchetto();
    for (let i = 3; i <= 12; i++) r.metti(ricevuto(i));
    r.metti([...ricevuto(13, "bruno"), ...ricevuto(14, "bruno")]);
    assert.equal(turni.length, 1, "one turn asked for, however many events came");
    assert.deepEqual(lotti, [], "nothing is applied before the turn");
    await turno();
    assert.deepEqual(lotti, [12]);
    assert.deepEqual(disegni, {storia: 1, negozio: 1}, "the history and the store told once each");
    assert.deepEqual(s.righe.map((x) => x.id), Array.from({length: 12}, (_, i) => i + 1));
    assert.deepEqual(chiamate.map((x) => [x.nome, x.a]), [
      ["qv_client_mark_read", {peer: "anna", fino_a_ms: riga(12).at_ms}],
      ["qv_client_send_read_receipt", {peer: "anna", uids: Array.from({length: 10}, (_, i) => `u${i + 3}`)}],
    ]);
    assert.deepEqual([n.chatDi("anna")!.non_letti, n.chatDi("bruno")!.non_letti, n.chatDi("bruno")!.anteprima], [0, 2, "testo 14"]);
    assert.equal(turni.length, 0);
  });

  it("that comes while a batch is applied waits for it, then goes in one batch of its own", async () => {
    const {r, s, turni, lotti, chiamate, turno, ferma} = await banchetto();
    let lascia = () => {};
    ferma(new Promise<void>((fatto) => { lascia = fatto; }));
    r.metti(ricevuto(3));
    await turno();
    for (let i = 4; i <= 8; i++) r.metti(ricevuto(i));
    assert.deepEqual([lotti, turni.length], [[1], 0], "no turn while the first batch is applied");
    ferma(Promise.resolve());
    lascia();
    for (let i = 0; i < 20 && !turni.length; i++) await new Promise((fatto) => setImmediate(fatto));
    assert.equal(turni.length, 1);
    await turno();
    assert.deepEqual(lotti, [1, 5]);
    assert.deepEqual(s.righe.map((x) => x.id), [1, 2, 3, 4, 5, 6, 7, 8]);
    const segnate = chiamate.filter((x) => x.nome === "qv_client_send_read_receipt").map((x) => x.a.uids);
    assert.deepEqual(segnate, [["u3"], ["u4", "u5", "u6", "u7", "u8"]], "each message's receipt goes once");
  });

  it("moves only the chat lines it touches: each a new copy, the others the very lines held", async () => {
    const b = banco([riga(1)], [chat("anna"), chat("bruno"), chat("cleo", {non_letti: 1})]);
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    const prima = n.elenco;
    await n.eventi([...ricevuto(2, "bruno"), ...ricevuto(3, "bruno"),
      {type: "message_edited", peer: "cleo", message_uid: "u9", riga: {...riga(9, {peer: "cleo", body: "nuovo"})}}]);
    assert.notEqual(n.elenco, prima);
    assert.deepEqual(n.elenco.map((x, i) => x === prima[i]), [true, false, true], "an edit moves no line");
    assert.deepEqual([prima[1].non_letti, prima[1].anteprima], [0, undefined], "the line held is not changed under the view");
    assert.deepEqual([n.elenco[1].non_letti, n.elenco[1].anteprima, n.elenco[1].ultimo_ms], [2, "testo 3", riga(3).at_ms]);
    assert.equal(n.chatDi("bruno"), n.elenco[1], "the chat is found as it now is");
  });
});

describe("the open chat told read", () => {
  it("names the other person's messages shown, once each, the mark up to the newest of them", async () => {
    const b = banco([riga(1), riga(2, {outgoing: true}), riga(3, {deleted: true}), riga(4, {sistema: {kind: "nome_cambiato"}}),
      riga(5), riga(6, {outgoing: true})], [chat("aci:anna", {chiave_invio: "Anna", non_letti: 2})]);
    b.risposte.qv_client_mark_read = () => true;
    b.risposte.qv_client_send_read_receipt = () => true;
    b.risposte.qv_client_messages_before = () => [riga(1), riga(2, {outgoing: true}), riga(3, {deleted: true}),
      riga(4, {sistema: {kind: "nome_cambiato"}}), riga(5), riga(6, {outgoing: true})].reverse();
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    await n.apri({tipo: "chat", peer: "aci:anna"});
    const ricevute = new Ricevute(b.c);
    b.chiamate.length = 0;
    await ricevute.segna(n, "aci:anna");
    await ricevute.segna(n, "aci:anna");
    assert.deepEqual(b.chiamate.map((x) => [x.nome, x.a]), [
      ["qv_client_mark_read", {peer: "aci:anna", fino_a_ms: riga(5).at_ms}],
      ["qv_client_send_read_receipt", {peer: "Anna", uids: ["u1", "u5"]}],
    ], "the receipt goes by the name the chat is written to");
    assert.equal(n.chatDi("aci:anna")!.non_letti, 0);
  });

  it("tells a burst once an interval: its first rows at once, the later ones of each chat together at its end", async () => {
    const b = banco([riga(1), riga(7, {peer: "bruno"})], [chat("anna", {non_letti: 1}), chat("bruno", {chiave_invio: "Bruno", non_letti: 1})]);
    b.risposte.qv_client_mark_read = () => true;
    b.risposte.qv_client_send_read_receipt = () => true;
    let adesso = 10_000;
    const attese: {ms: number; fatto: () => void}[] = [];
    const fallite: unknown[] = [];
    const ricevute = new Ricevute(b.c, (e) => fallite.push(e),
      {intervalloMs: 500, ora: () => adesso, aspetta: (ms, fatto) => attese.push({ms, fatto})});
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    await n.apri({tipo: "chat", peer: "anna"});
    const arriva = (i: number) => n.eventi([{type: "message_received", peer: "anna", riga: {...riga(i)}}]);
    const scadi = async () => {
      adesso += 500;
      attese.shift()!.fatto();
      for (let i = 0; i < 20; i++) await new Promise((fatto) => setImmediate(fatto));
    };
    b.chiamate.length = 0;
    await ricevute.segna(n, "anna");
    for (const i of [2, 3]) {
      adesso += 100;
      await arriva(i);
      await ricevute.segna(n, "anna");
    }
    await n.apri({tipo: "chat", peer: "bruno"});
    await ricevute.segna(n, "bruno");
    const dette = () => b.chiamate.filter((x) => x.nome !== "qv_client_messages_before").map((x) => [x.nome, x.a]);
    assert.deepEqual(dette(), [
      ["qv_client_mark_read", {peer: "anna", fino_a_ms: riga(1).at_ms}],
      ["qv_client_send_read_receipt", {peer: "anna", uids: ["u1"]}],
    ], "the rest waits for the interval's end");
    assert.deepEqual(attese.map((x) => x.ms), [400], "one wait, to the interval's end");
    await scadi();
    assert.deepEqual(dette().slice(2), [
      ["qv_client_mark_read", {peer: "anna", fino_a_ms: riga(3).at_ms}],
      ["qv_client_send_read_receipt", {peer: "anna", uids: ["u2", "u3"]}],
      ["qv_client_mark_read", {peer: "bruno", fino_a_ms: riga(7).at_ms}],
      ["qv_client_send_read_receipt", {peer: "Bruno", uids: ["u7"]}],
    ]);
    assert.deepEqual([n.chatDi("anna")!.non_letti, n.chatDi("bruno")!.non_letti, attese.length], [0, 0, 0]);

    delete b.risposte.qv_client_send_read_receipt;
    await n.apri({tipo: "chat", peer: "anna"});
    await arriva(4);
    await ricevute.segna(n, "anna");
    await scadi();
    assert.equal(fallite.length, 1, "a failed telling at the interval's end is heard");
  });
});

describe("a receipt once per message", () => {
  // Anna's chat open on its newest page, and its receipts told at once each time, so that a
  // second telling shows.
  const aperta = async (storia: Riga[], nonLetti: number, limite: number) => {
    const b = banco(storia, [chat("anna", {non_letti: nonLetti})]);
    b.risposte.qv_client_mark_read = () => true;
    b.risposte.qv_client_send_read_receipt = () => true;
    const n = new Negozio(b.c, limite);
    await n.leggiElenco();
    const s = await n.apri({tipo: "chat", peer: "anna"});
    const ricevute = new Ricevute(b.c, undefined, {intervalloMs: 0, ora: () => 0, aspetta: (_, fatto) => fatto()});
    await ricevute.segna(n, "anna");
    const dette = () => b.chiamate.filter((x) => x.nome === "qv_client_send_read_receipt").flatMap((x) => x.a.uids as string[]);
    return {n, s, ricevute, dette};
  };

  // A history of six of the other person's rows and one of ours, of which the chat's list counts
  // some unread; the window tells what it shows, then reads the page before.
  const casi: [string, number, string[]][] = [
    ["after a restart, with nothing unread", 0, []],
    ["the unread newest only", 2, ["u6", "u7"]],
    ["everything unread, the page before too", 9, ["u3", "u4", "u6", "u7", "u1", "u2"]],
  ];
  for (const [nome, nonLetti, attese] of casi) {
    it(nome, async () => {
      const {n, s, ricevute, dette} = await aperta([1, 2, 3, 4, 5, 6, 7].map((i) => riga(i, {outgoing: i === 5})), nonLetti, 5);
      await s.piuVecchie();
      await ricevute.segna(n, "anna");
      assert.deepEqual(dette(), attese);
    });
  }

  it("in a chat that keeps receiving, keeps a bounded list of the rows it told and tells none again when paged back", async () => {
    const storia = [riga(1)];
    const {n, s, ricevute, dette} = await aperta(storia, 0, 50);
    // Some of one millisecond, as a burst brings them.
    const arrivate = Array.from({length: 5 * kDetteTenute}, (_, i) => riga(i + 2, {at_ms: 2_000 + Math.floor(i / 3)}));
    for (const r of arrivate) {
      storia.push(r);
      await n.eventi([{type: "message_received", peer: "anna", riga: {...r}}]);
      s.tieniLeUltime(100);
      await ricevute.segna(n, "anna");
    }
    while (!s.finita) await s.piuVecchie(500);
    await ricevute.segna(n, "anna");
    assert.deepEqual(dette(), arrivate.map((r) => r.uid));
    const tenute = (ricevute as unknown as {dette: Map<string, {uids: Map<string, unknown>}>}).dette.get("anna")!.uids;
    assert.ok(tenute.size <= 2 * kDetteTenute, `${tenute.size} uids held`);
  });
});

describe("an event's row in the open history", () => {
  // Each event carries the row as the history shows it now; it takes the shown row's place.
  const casi: [string, Evento, [string, string, boolean][]][] = [
    ["edited", {type: "message_edited", peer: "anna", message_uid: "u2", riga: {...riga(2, {body: "corretto", edited: true})}},
      [["u1", "testo 1", false], ["u2", "corretto", false], ["u3", "testo 3", false]]],
    ["deleted for everyone", {type: "message_deleted", peer: "anna", message_uid: "u2", riga: {...riga(2, {deleted: true})}},
      [["u1", "testo 1", false], ["u2", "testo 2", true], ["u3", "testo 3", false]]],
    ["received again", {type: "message_received", peer: "anna", riga: {...riga(3, {body: "di nuovo"})}},
      [["u1", "testo 1", false], ["u2", "testo 2", false], ["u3", "di nuovo", false]]],
    ["an older one come late", {type: "message_received", peer: "anna", riga: {...riga(0, {uid: "u0", at_ms: 1_015})}},
      [["u1", "testo 1", false], ["u0", "testo 0", false], ["u2", "testo 2", false], ["u3", "testo 3", false]]],
  ];
  for (const [nome, evento, attese] of casi) {
    it(`${nome}: shown in its place with no command, the other rows kept`, async () => {
      const b = banco([riga(1), riga(2), riga(3)]);
      const n = new Negozio(b.c, 50);
      await n.leggiElenco();
      const s = await n.apri({tipo: "chat", peer: "anna"});
      const prima = new Map(s.righe.map((x) => [x.uid, x]));
      b.chiamate.length = 0;
      await n.eventi([evento]);
      assert.deepEqual(b.chiamate, []);
      assert.deepEqual(s.righe.map((x) => [x.uid, x.body, Boolean(x.deleted)]), attese);
      const toccata = String(evento.riga?.uid);
      assert.ok(s.righe.every((x) => (x.uid === toccata) !== (x === prima.get(x.uid))), "only the event's row is new");
    });
  }
});

describe("a chat's line an event carries", () => {
  // Anna's chat open, Bruno's not; each event carries the line as the list shows it after the change.
  const casi: [string, Evento, {peer: string; righe: [string, number, string | null | undefined, boolean][]; letti: string[]}][] = [
    ["received in another chat: the line as carried, unread counted by the core",
      {type: "message_received", peer: "bruno", riga: {...riga(4, {peer: "bruno"})},
        voce: chat("bruno", {anteprima: "📎 foto", non_letti: 5, ultimo_ms: 9})},
      {peer: "bruno", righe: [["anna", 0, undefined, false], ["bruno", 5, "📎 foto", false]], letti: []}],
    ["received in the open chat: its count kept, as the page marks it read",
      {type: "message_received", peer: "anna", riga: {...riga(4)}, voce: chat("anna", {anteprima: "testo 4", non_letti: 1})},
      {peer: "anna", righe: [["anna", 0, "testo 4", false], ["bruno", 0, undefined, false]], letti: []}],
    ["deleted, the preview going back with no row of its own",
      {type: "message_deleted", peer: "bruno", message_uid: "u9", voce: chat("bruno", {anteprima: ""})},
      {peer: "bruno", righe: [["anna", 0, undefined, false], ["bruno", 0, "", false]], letti: []}],
    ["pinned on another device",
      {type: "conversation_state_changed", peer: "bruno", voce: chat("bruno", {pinned: true})},
      {peer: "bruno", righe: [["anna", 0, undefined, false], ["bruno", 0, undefined, true]], letti: []}],
    ["for a chat the list does not know: the list read",
      {type: "conversation_state_changed", peer: "cleo", voce: chat("cleo", {pinned: true})},
      {peer: "cleo", righe: [["anna", 0, undefined, false], ["bruno", 0, undefined, false]],
        letti: ["qv_client_conversations"]}],
    ["a state changed with no line, as for a locked chat: the list read",
      {type: "conversation_state_changed", peer: "bruno"},
      {peer: "bruno", righe: [["anna", 0, undefined, false], ["bruno", 0, undefined, false]],
        letti: ["qv_client_conversations"]}],
  ];
  for (const [nome, evento, atteso] of casi) {
    it(nome, async () => {
      const b = banco([riga(1), riga(2)]);
      const n = new Negozio(b.c, 50);
      await n.leggiElenco();
      await n.apri({tipo: "chat", peer: "anna"});
      const prima = n.elenco;
      b.chiamate.length = 0;
      await n.eventi([evento]);
      assert.deepEqual(b.chiamate.map((x) => x.nome), atteso.letti);
      if (atteso.letti.length) return;
      assert.deepEqual(n.elenco.map((x) => [x.peer, x.non_letti, x.anteprima, x.pinned]), atteso.righe);
      assert.deepEqual(n.elenco.map((x, i) => x === prima[i]), n.elenco.map((x) => x.peer !== atteso.peer),
        "only the event's chat gets a new line");
      assert.equal(n.chatDi(atteso.peer), n.elenco.find((x) => x.peer === atteso.peer), "the chat is found as it now is");
    });
  }

  it("over a line the same batch moved: the carried line wins, whatever came before it", async () => {
    const b = banco([riga(1)]);
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    await n.eventi([
      {type: "message_received", peer: "bruno", riga: {...riga(3, {peer: "bruno"})}},
      {type: "message_received", peer: "bruno", riga: {...riga(4, {peer: "bruno"})}, voce: chat("bruno", {anteprima: "testo 4", non_letti: 2})},
    ]);
    assert.deepEqual([n.chatDi("bruno")!.non_letti, n.chatDi("bruno")!.anteprima], [2, "testo 4"]);
  });
});

describe("the reactions of the open history", () => {
  // Read with the history under who reacted, then changed by the events naming the same person.
  const casi: [string, Evento, string[]][] = [
    ["changed by the one who reacted", {type: "reaction_changed", peer: "anna", message_uid: "u1", who: "bea", emoji: "🎉"}, ["👍", "🎉"]],
    ["withdrawn", {type: "reaction_changed", peer: "anna", message_uid: "u1", who: "bea", emoji: ""}, ["👍"]],
    ["added by someone new", {type: "reaction_changed", peer: "anna", message_uid: "u1", who: "dino", emoji: "👀"}, ["👍", "❤️", "👀"]],
  ];
  for (const [nome, evento, attese] of casi) {
    it(nome, async () => {
      const b = banco([riga(1)]);
      const n = new Negozio(b.c, 50);
      await n.leggiElenco();
      const s = await n.apri({tipo: "chat", peer: "anna"});
      s.reazioniLette([{message_uid: "u1", chi: "anna", emoji: "👍"}, {message_uid: "u1", chi: "bea", emoji: "❤️"}]);
      await n.eventi([evento]);
      assert.deepEqual([...s.reazioni.get("u1")!.values()], attese);
    });
  }
});

describe("our own reaction", () => {
  // What the reactions command lists for us, then each click on the same emoji, in turn.
  const casi: [string, string, {invia: string; mostrate: string[]}[]][] = [
    ["drawn at once, then taken back, never sent twice", "", [{invia: "👍", mostrate: ["❤️", "👍"]}, {invia: "", mostrate: ["❤️"]},
      {invia: "👍", mostrate: ["❤️", "👍"]}]],
    ["held since before a restart, taken back", "👍", [{invia: "", mostrate: ["❤️"]}]],
    ["another of ours replaced", "🎉", [{invia: "👍", mostrate: ["❤️", "👍"]}]],
  ];
  for (const [nome, prima, clic] of casi) {
    it(nome, () => {
      const s = new Storia({pagina: async () => []});
      s.reazioniLette([{message_uid: "u1", chi: "bea", emoji: "❤️"}, ...(prima ? [{message_uid: "u1", chi: "io", emoji: prima}] : [])]);
      for (const atteso of clic) {
        const {invia} = s.miaReazione("u1", "io", "👍");
        assert.deepEqual({invia, mostrate: [...s.reazioni.get("u1")!.values()]}, atteso);
      }
    });
  }
  it("a send that fails puts the earlier one back", () => {
    const s = new Storia({pagina: async () => []});
    s.reazioniLette([{message_uid: "u1", chi: "io", emoji: "🎉"}]);
    s.miaReazione("u1", "io", "👍").indietro();
    assert.deepEqual([...s.reazioni.get("u1")!.values()], ["🎉"]);
  });
});

describe("a page read while an event changes a row", () => {
  it("keeps the event's row over the page's older copy of it", async () => {
    let rispondi: (p: Riga[]) => void = () => {};
    const s = new Storia({pagina: () => new Promise<Riga[]>((r) => { rispondi = r; })});
    const letta = s.nuove();
    s.applica([riga(2, {body: "modificato", edited: true})]);
    rispondi([riga(2), riga(1)]);
    await letta;
    assert.deepEqual(s.righe.map((r) => [r.id, r.body]), [[1, "testo 1"], [2, "modificato"]]);
    // A page asked for after the event has the row as it now is.
    rispondi = () => {};
    const dopo = s.nuove();
    rispondi([riga(2, {body: "modificato ancora", edited: true}), riga(1)]);
    await dopo;
    assert.equal(s.righe[1].body, "modificato ancora");
  });
});

describe("a text handed to the engine before its row is written", () => {
  const aperta = () => new Storia({pagina: async () => [riga(1)]});

  it("shows after the rows as queued, and gives way to its row when the row comes", async () => {
    const s = aperta();
    await s.nuove();
    const fine = s.attendi("ciao", 9_000);
    s.attendi("ciao", 9_001);
    assert.deepEqual(s.mostrate.map((r) => [r.body, r.state, Boolean(r.attesa)]),
      [["testo 1", "ricevuto", false], ["ciao", "in_coda", true], ["ciao", "in_coda", true]]);
    s.applica([riga(2, {outgoing: true, body: "ciao", state: "in_invio"})]);
    assert.deepEqual(s.mostrate.map((r) => [r.uid, Boolean(r.attesa)]), [["u1", false], ["u2", false], ["attesa-2", true]],
      "one row takes the place of one text only");
    fine();
    assert.equal(s.mostrate.length, 3, "the hand of a text already replaced changes nothing");
  });

  const casi: [string, Partial<Riga>][] = [
    ["a received row with the same text", {outgoing: false, body: "ciao"}],
    ["an outgoing row with another text", {outgoing: true, body: "altro"}],
  ];
  for (const [nome, cambi] of casi) {
    it(`stays for ${nome}, and goes when its send ends`, async () => {
      const s = aperta();
      await s.nuove();
      const fine = s.attendi("ciao", 9_000);
      s.applica([riga(2, cambi)]);
      assert.ok(s.mostrate.some((r) => r.attesa));
      fine();
      assert.ok(!s.mostrate.some((r) => r.attesa));
    });
  }
});

// A message stored while the window starts: its event may reach the page before the list is
// read, after it (the list has counted the message already), or while the list is read from
// before the message.
type Passi = {leggi: () => Promise<void>; scritto: () => void; arriva: () => Promise<void>; cancello: Cancello};
// A gate on the bridge: it holds the first read asked while it is shut, and that one only, until
// it is opened.
const nuovoCancello = () => {
  let preso!: () => void, aperto!: () => void;
  const cancello = {
    chiuso: false,
    preso: new Promise<void>((fatto) => (preso = fatto)),
    apri: () => aperto(),
    passa: async () => {
      if (!cancello.chiuso) return;
      cancello.chiuso = false;
      preso();
      await new Promise<void>((fatto) => (aperto = fatto));
    },
  };
  return cancello;
};
type Cancello = ReturnType<typeof nuovoCancello>;
const ordini: {nome: string; prova: (p: Passi) => Promise<void>}[] = [
  {nome: "the event before the list", prova: async ({leggi, scritto, arriva}) => {
    scritto();
    await arriva();
    await leggi();
  }},
  {nome: "the event after the list", prova: async ({leggi, scritto, arriva}) => {
    scritto();
    await leggi();
    await arriva();
  }},
  {nome: "the event while the list is read from before the message", prova: async ({leggi, scritto, arriva, cancello}) => {
    cancello.chiuso = true;
    const lista = leggi();
    await cancello.preso;
    scritto();
    await arriva();
    cancello.apri();
    await lista;
  }},
];
describe("a group's unread count", () => {
  it("is read with the list, set by the messages of groups not open as the core counts them, and cleared once read", async () => {
    const chiamate: string[] = [];
    const gruppo = (id: string) => ({id, persone: 3, membri: []});
    const n = new Negozio(comandiSu(async (nome, a) => {
      chiamate.push(nome);
      if (nome === "qv_client_groups") return {ok: [gruppo("g1"), gruppo("g2"), {...gruppo("g3"), richiesta: true}]};
      if (nome === "qv_client_group_unread") return {ok: (a as {group_id: string}).group_id === "g1" ? 4 : 0};
      return {ok: []};
    }), 50);
    await n.leggiGruppi();
    assert.deepEqual(n.gruppi.map((g) => g.non_letti), [4, 0, 0]);
    assert.equal(chiamate.filter((x) => x === "qv_client_group_unread").length, 2, "a group one is only asked into is not asked about");
    await n.apri({tipo: "gruppo", id: "g2"});
    chiamate.length = 0;
    const r = (i: number, g: string, cambi: Partial<Riga> = {}) => ({...riga(i, {peer: "cleo", group_id: g}), ...cambi});
    await n.eventi([
      {type: "group_message", group_id: "g1", riga: r(1, "g1"), non_letti: 5},
      {type: "group_message", group_id: "g1", riga: r(2, "g1", {outgoing: true}), non_letti: 5},
      {type: "group_message", group_id: "g1", riga: r(3, "g1", {sistema: {kind: "membro_uscito"}}), non_letti: 5},
      {type: "group_message_queued", group_id: "g1", riga: r(4, "g1")},
      {type: "group_message", group_id: "g2", riga: r(5, "g2"), non_letti: 1},
    ]);
    assert.deepEqual(n.gruppi.map((g) => g.non_letti), [5, 0, 0], "a group not open shows its messages' count; the open one keeps its own");
    assert.deepEqual(chiamate, []);
    n.gruppoLetto("g1");
    assert.deepEqual(n.gruppi.map((g) => g.non_letti), [0, 0, 0]);
  });

  for (const {nome, prova} of ordini) {
    it(`counts a message once: ${nome}`, async () => {
      let contati = 0;
      const cancello = nuovoCancello();
      const n = new Negozio(comandiSu(async (nome) => {
        if (nome === "qv_client_groups") return {ok: [{id: "g1", persone: 3, membri: []}]};
        if (nome !== "qv_client_group_unread") return {ok: null};
        // The count as the store holds it when the core reads it.
        const allora = contati;
        await cancello.passa();
        return {ok: allora};
      }), 50);
      await n.leggiGruppi();
      assert.equal(n.gruppi[0].non_letti, 0);
      const arriva = () => n.eventi([{type: "group_message", group_id: "g1", riga: {...riga(1, {peer: "cleo", group_id: "g1"})},
        non_letti: contati}]);
      await prova({leggi: () => n.leggiGruppi(), scritto: () => (contati = 1), arriva, cancello});
      assert.equal(n.gruppi[0].non_letti, 1);
    });
  }
});

describe("a chat's unread count set by the page", () => {
  // The bridge answers the list with one locked chat, counting what the store holds when the
  // core reads it.
  const conLaChat = (quanti: () => number, cancello: Cancello) => new Negozio(comandiSu(async (nome) => {
    if (nome !== "qv_client_conversations") return {ok: []};
    const allora = quanti();
    await cancello.passa();
    return {ok: [chat("elio", {chat_bloccata: true, non_letti: allora})]};
  }), 50);

  // A locked chat's event carries no row and no line, only the chat's count.
  for (const {nome, prova} of ordini) {
    it(`counts a locked chat's message once: ${nome}`, async () => {
      let contati = 0;
      const cancello = nuovoCancello();
      const n = conLaChat(() => contati, cancello);
      await n.leggiElenco();
      assert.equal(n.elenco[0].non_letti, 0);
      const arriva = () => n.eventi([{type: "message_received", peer: "elio", body: "", uid: "u1", non_letti: contati}]);
      await prova({leggi: () => n.leggiElenco(), scritto: () => (contati = 1), arriva, cancello});
      assert.equal(n.elenco[0].non_letti, 1);
    });
  }

  it("stays cleared when the chat is read while the list is read from before", async () => {
    const cancello = nuovoCancello();
    const n = conLaChat(() => 2, cancello);
    await n.leggiElenco();
    cancello.chiuso = true;
    const lista = n.leggiElenco();
    await cancello.preso;
    n.letta("elio");
    cancello.apri();
    await lista;
    assert.equal(n.elenco[0].non_letti, 0);
  });
});

describe("a change of the message timer", () => {
  it("counts for the open chat, whoever made it, and for no other", async () => {
    const b = banco([riga(1)]);
    const n = new Negozio(b.c, 50);
    await n.leggiElenco();
    await n.apri({tipo: "chat", peer: "anna"});
    let disegni = 0;
    n.ascolta(() => { disegni += 1; });
    const casi: [Evento, number][] = [
      [{type: "timer_changed", peer: "anna", seconds: 300, by_me: false}, 1],
      [{type: "timer_changed", peer: "anna", seconds: 0, by_me: true}, 2],
      [{type: "timer_changed", peer: "bruno", seconds: 3600, by_me: false}, 2],
    ];
    for (const [e, attesi] of casi) {
      await n.eventi([e]);
      assert.equal(n.timerCambiati, attesi, JSON.stringify(e));
    }
    assert.equal(disegni, 2, "drawn again for the open chat's changes alone");
  });
});
