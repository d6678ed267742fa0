// The marks an outgoing row shows, the errors' place, and the day headings.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {Errori} from "../src/logica/errori";
import {ErroreComando} from "../src/ponte";
import {marca, misuraDelFile, testoDellaScadenza, testoDiSistema, unisci, type Riga, type Sistema} from "../src/logica/righe";
import {percheNonSiApre, pezziDelTesto} from "../src/logica/collegamenti";
import {testoDellaProtezione} from "../src/logica/protezione";
import {riassuntoDellaChat} from "../src/logica/riassunto";
import type {Chat} from "../src/logica/negozio";
import {Storia} from "../src/logica/storia";
import {nomeDelGiorno, nuovoGiorno, quando} from "../src/logica/tempo";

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
  const casi: [string, Sistema, boolean, string][] = [
    ["a chat's new name", {kind: "nome_cambiato", da: "Ada", a: "Bea"}, false, "Ada ora si chiama Bea"],
    ["a chat's name gone", {kind: "nome_cambiato", da: "Ada"}, false, "Bruno ha cambiato nome"],
    ["a member who left", {kind: "membro_uscito", da: "sconosciuto.ab"}, false, "Bruno e' uscito dal gruppo"],
    ["leaving oneself", {kind: "membro_uscito"}, true, "Sei uscito dal gruppo"],
    ["a member who would not be added", {kind: "aggiunta_rifiutata", da: "sconosciuto.ab"}, false,
      "Bruno non e' entrato: le sue impostazioni non lasciano aggiungerlo al gruppo"],
    ["a group's new name", {kind: "gruppo_rinominato", da: "sconosciuto.ab", a: "Gita"}, false, "Bruno ha chiamato il gruppo Gita"],
    ["a group named by oneself", {kind: "gruppo_rinominato", a: "Gita"}, true, "Hai chiamato il gruppo Gita"],
    ["a group's name gone", {kind: "gruppo_rinominato"}, false, "Bruno ha cambiato il nome del gruppo"],
    ["a screenshot by the other", {kind: "schermata_fatta", da_me: false}, false, "Bruno ha fatto una schermata di questa conversazione"],
    ["a screenshot here", {kind: "schermata_fatta", da_me: true}, false, "Hai fatto una schermata di questa conversazione"],
    ["devices grown to one more", {kind: "dispositivi_cambiati", prima: 1, adesso: 2}, false, "Bruno ora usa 2 dispositivi (prima ne usava 1)"],
    ["devices down to one", {kind: "dispositivi_cambiati", prima: 2, adesso: 1}, false, "Bruno ora usa 1 dispositivo (prima ne usava 2)"],
    ["a message that would not open", {kind: "messaggio_non_aperto"}, false, "Non si e' potuto aprire un messaggio di Bruno"],
    ["a wallpaper put", {kind: "sfondo_comune_messo", da_me: false}, false, "Bruno ha messo uno sfondo per questa chat"],
    ["a wallpaper taken off here", {kind: "sfondo_comune_tolto", da_me: true}, false, "Hai tolto lo sfondo di questa chat"],
    ["a new account key", {kind: "chiave_account_ruotata"}, false, "E' cambiato il numero di sicurezza con Bruno"],
    ["a key changed without leave", {kind: "cambio_chiave_non_autorizzato"}, false,
      "Una chiave e' cambiata senza il permesso del suo account: verifica il numero di sicurezza con Bruno"],
    ["a kind of a later version", {kind: "altro"}, false, "Un avviso che questa versione non sa mostrare"],
  ];
  for (const [nome, s, mio, attesa] of casi) {
    it(nome, () => assert.equal(testoDiSistema(s, "Bruno", mio), attesa));
  }
});

describe("a file's size", () => {
  const casi: [number, string][] = [
    [0, "0 byte"], [1023, "1023 byte"], [1024, "1 kB"], [1536, "2 kB"], [2560, "2 kB"], [3000, "3 kB"],
    [1_048_575, "1024 kB"], [1_048_576, "1,0 MB"], [3_000_000, "2,9 MB"], [100_663_296, "96,0 MB"],
  ];
  for (const [n, attesa] of casi) {
    it(`${n} bytes`, () => assert.equal(misuraDelFile(n), attesa));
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

describe("notices, which have no uid, put together", () => {
  // Notices as the store gives them: an id of their own, an empty uid.
  const avviso = (id: number, at_ms: number, kind = "nome_cambiato", body = "") =>
    riga({id, uid: "", at_ms, body, outgoing: false, sistema: {kind}});
  const chiavi = (righe: readonly Riga[]) => righe.map((x) => (x.uid ? x.uid : `#${x.id}${x.body ? `:${x.body}` : ""}`));
  const pagina = [avviso(1, 10), riga({id: 2, uid: "m2", at_ms: 20}), avviso(3, 30), avviso(4, 40, "chiave_account_ruotata")];
  const casi: [string, Riga[], Riga[], string[]][] = [
    ["a page's notices, every one", [], pagina, ["#1", "m2", "#3", "#4"]],
    ["the same page read again", pagina, pagina, ["#1", "m2", "#3", "#4"]],
    ["a notice that arrives keeps those held", pagina, [avviso(5, 50)], ["#1", "m2", "#3", "#4", "#5"]],
    ["a notice met again replaces its copy", pagina, [avviso(3, 30, "nome_cambiato", "nuovo")], ["#1", "m2", "#3:nuovo", "#4"]],
    ["a notice and a row of the same number stay apart", [riga({id: 9, uid: "7", at_ms: 5})], [avviso(7, 6)], ["7", "#7"]],
  ];
  for (const [nome, tenute, nuove, attese] of casi) it(nome, () => assert.deepEqual(chiavi(unisci(tenute, nuove)), attese));
  it("a page read while a notice came by an event still brings the page's other notices", async () => {
    let leggi = (_: Riga[]) => {};
    const storia = new Storia({pagina: () => new Promise<Riga[]>((r) => { leggi = r; })});
    const letta = storia.nuove();
    storia.applica([avviso(5, 50)]);
    leggi(pagina);
    await letta;
    assert.deepEqual(chiavi(storia.righe), ["#1", "m2", "#3", "#4", "#5"]);
  });
});

describe("the errors' place", () => {
  it("shows a failure until the next action succeeds", async () => {
    const e = new Errori(async (x) => `spiegato: ${(x as Error).message}`, async () => undefined);
    let volte = 0;
    e.ascolta(() => volte++);
    assert.equal(await e.azione(async () => { throw new Error("no"); }), undefined);
    assert.equal(e.testo, "spiegato: no");
    assert.equal(await e.azione(async () => 7), 7);
    assert.equal(e.testo, null);
    await e.azione(async () => 8);
    assert.equal(volte, 2, "a success with nothing shown changes nothing");
  });
  it("what an earlier act showed goes as the next begins, not when it ends", async () => {
    const e = new Errori(async (x) => (x as Error).message, async () => undefined);
    // A link refused, then a question the next act is waiting on.
    e.mostra("questo indirizzo non si apre");
    let rispondi = (_: number) => {};
    const domanda = e.azione(() => new Promise<number>((r) => { rispondi = r; }));
    assert.equal(e.testo, null);
    rispondi(1);
    assert.equal(await domanda, 1);
  });
  it("what no person asked for shows its failure and clears nothing", async () => {
    const e = new Errori(async (x) => (x as Error).message, async () => undefined);
    await e.azione(async () => { throw new Error("rifiutato"); });
    await e.segnala(async () => 1);
    assert.equal(e.testo, "rifiutato");
    await e.segnala(async () => { throw new Error("evento"); });
    assert.equal(e.testo, "evento");
  });
  it("what fails in the background goes to the log by its code, never its text, and shows nothing", async () => {
    const diario: string[] = [];
    const e = new Errori(async (x) => (x as Error).message, async (riga) => { diario.push(riga); });
    const rifiuto = new ErroreComando("«sconosciuto.9f6a86…» non e' un indirizzo", "indirizzo_non_valido", ["Bruno"]);
    assert.equal(await e.sottofondo("bozza", async () => { throw rifiuto; }, false), false);
    assert.equal(await e.sottofondo("lettura", async () => { throw new Error("bozza per Bruno"); }, "riserva"), "riserva");
    assert.equal(await e.sottofondo("bozza", async () => { throw new ErroreComando("x", "non è\nqui", []); }, 0), 0);
    assert.equal(await e.sottofondo("bozza", async () => true, false), true);
    assert.deepEqual(diario, ["sottofondo=bozza codice=indirizzo_non_valido", "sottofondo=lettura codice=nessuno",
      "sottofondo=bozza codice=non___qui"]);
    assert.equal(e.testo, null);
    const senzaDiario = new Errori(async () => "", async () => { throw new Error("disco pieno"); });
    assert.equal(await senzaDiario.sottofondo("bozza", async () => { throw rifiuto; }, 0), 0);
  });
});

describe("days", () => {
  const adesso = new Date(2026, 5, 10, 12, 0).getTime();
  it("names today and yesterday, else the date", () => {
    assert.equal(nomeDelGiorno(new Date(2026, 5, 10, 0, 5).getTime(), adesso), "Oggi");
    assert.equal(nomeDelGiorno(new Date(2026, 5, 9, 23, 59).getTime(), adesso), "Ieri");
    assert.match(nomeDelGiorno(new Date(2026, 5, 8, 9, 0).getTime(), adesso), /2026/);
  });
  it("says when, as a sentence goes on", () => {
    const casi: [Date, RegExp][] = [
      [new Date(2026, 5, 10, 9, 5), /^oggi alle 09:05$/],
      [new Date(2026, 5, 9, 23, 59), /^ieri alle 23:59$/],
      [new Date(2026, 2, 8, 17, 1), /^l'8 marzo 2026 alle 17:01$/],
      [new Date(2026, 0, 11, 17, 1), /^l'11 gennaio 2026 alle 17:01$/],
      [new Date(2026, 0, 3, 17, 1), /^il 3 gennaio 2026 alle 17:01$/],
    ];
    for (const [d, attesa] of casi) assert.match(quando(d.getTime(), adesso), attesa);
  });
  it("a disappearing message's mark says when it goes", () => {
    assert.equal(testoDellaScadenza(new Date(2026, 5, 10, 18, 30).getTime(), adesso), "Sparisce oggi alle 18:30");
  });
  it("a heading goes where the day changes", () => {
    const nove = new Date(2026, 5, 9, 23, 0).getTime(), dieci = new Date(2026, 5, 10, 1, 0).getTime();
    assert.deepEqual([nuovoGiorno(nove, undefined), nuovoGiorno(dieci, nove), nuovoGiorno(dieci + 1, dieci)], [true, true, false]);
  });
});

describe("the web addresses in a text", () => {
  const casi: [string, string, ({testo: string} | {indirizzo: string})[]][] = [
    ["none", "ciao", [{testo: "ciao"}]],
    ["inside a sentence", "vedi https://esempio.it/a?b=1, poi dimmi.",
      [{testo: "vedi "}, {indirizzo: "https://esempio.it/a?b=1"}, {testo: ", poi dimmi."}]],
    ["two, one in brackets", "(https://a.it) e https://b.it/x.", [{testo: "("}, {indirizzo: "https://a.it"}, {testo: ") e "},
      {indirizzo: "https://b.it/x"}, {testo: "."}]],
    ["plain http stays text", "http://a.it", [{testo: "http://a.it"}]],
    ["a bare scheme stays text", "https://", [{testo: "https://"}]],
  ];
  for (const [nome, testo, attesi] of casi) {
    it(nome, () => assert.deepEqual(pezziDelTesto(testo), attesi));
  }
  it("a link the program does not open is told why, whatever reason it gives", () => {
    assert.match(percheNonSiApre("con_utente"), /nome utente o una password/);
    assert.match(percheNonSiApre("nascosti"), /caratteri nascosti/);
    assert.equal(percheNonSiApre("senza_host"), percheNonSiApre("non_https"));
    assert.match(percheNonSiApre("domanda_aperta"), /domanda sul link/);
    for (const altro of ["senza_domanda", "toString", undefined, 3]) assert.equal(percheNonSiApre(altro), "Questo link non si apre ora.");
  });
});

describe("what protects the store's key", () => {
  const casi: [string, boolean, string, RegExp][] = [
    ["the TPM", false, "tpm", /protetta dal TPM/],
    ["the data folder alone", true, "sostituto", /solo nella cartella dei dati/],
    ["a passphrase set over the data folder", false, "sostituto", /protetta dalla passphrase/],
    ["a passphrase set over the keyring", false, "secret_service", /protetta dalla passphrase/],
    ["the keyring alone", true, "secret_service", /portachiavi/],
    ["what nobody knows", false, "ignoto", /Non si sa/],
  ];
  for (const [nome, senzaTpm, protettaDa, attesa] of casi) {
    it(nome, () => assert.match(testoDellaProtezione({senza_tpm: senzaTpm, striscia: false, protetta_da: protettaDa}), attesa));
  }
});

describe("a chat's line in the list", () => {
  const chat = (cambi: Partial<Chat>): Chat => ({peer: "p", chiave_invio: "p", impronta: "ab", non_letti: 0, pinned: false,
    archived: false, blocked: false, richiesta: false, chat_bloccata: false, verified: false, ...cambi});
  const casi: [string, Partial<Chat>, string][] = [
    ["a text", {anteprima: "ciao", anteprima_allegato: "foto.jpg"}, "ciao"],
    ["a file without a caption", {anteprima: "", anteprima_allegato: "foto.jpg"}, "File: foto.jpg"],
    ["a voice message", {anteprima_vocale_ms: 72_400, anteprima_allegato: "vocale.ogg"}, "Messaggio vocale 1:12"],
    ["nothing yet", {}, ""],
  ];
  for (const [nome, cambi, atteso] of casi) it(nome, () => assert.equal(riassuntoDellaChat(chat(cambi)), atteso));
});
