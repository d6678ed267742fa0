// Whether the header may say the service answers: the session's events and the sends left waiting.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {Linea} from "../src/logica/linea";

// A clock that rings only when told: each ring fires what was due by then.
const sveglia = () => {
  const dovute: {alle: number; fatto: () => void}[] = [];
  let ora = 0;
  return {
    sveglia: (ms: number, fatto: () => void) => void dovute.push({alle: ora + ms, fatto}),
    avanti(ms: number) {
      ora += ms;
      for (const d of dovute.splice(0).sort((a, b) => a.alle - b.alle)) {
        if (d.alle <= ora) d.fatto();
        else dovute.push(d);
      }
    },
  };
};

const aperta = () => {
  const s = sveglia();
  const l = new Linea(3_000, s.sveglia);
  l.eventi([{type: "connected"}]);
  return {l, s};
};

// Lets what is due in the page's own queue run.
const giro = () => new Promise((r) => setImmediate(r));

// A send the service has not answered yet, and the hand that ends it.
const inSospeso = (l: Linea) => {
  let fine: () => void = () => {};
  const invio = l.invio(() => new Promise<void>((r) => { fine = r; }));
  return async () => {
    await giro();
    fine();
    await invio;
  };
};

describe("the connection's state", () => {
  it("follows the session's events", () => {
    const l = new Linea();
    assert.equal(l.stato, "non_connesso");
    l.eventi([{type: "connected"}]);
    assert.equal(l.stato, "connesso");
    l.eventi([{type: "connected"}, {type: "disconnected"}]);
    assert.equal(l.stato, "non_connesso");
  });

  it("says the service does not answer once a send waits past the threshold, and tells who listens", async () => {
    const {l, s} = aperta();
    let volte = 0;
    l.ascolta(() => volte++);
    const fine = inSospeso(l);
    s.avanti(2_999);
    assert.equal(l.stato, "connesso");
    s.avanti(1);
    assert.equal(l.stato, "non_risponde");
    assert.equal(volte, 1);
    // Back from the engine, the message may only have gone back to its queue.
    await fine();
    assert.equal(l.stato, "non_risponde");
  });

  it("a group send answered in time leaves no mark behind", async () => {
    const {l, s} = aperta();
    const invio = l.invioInOrdine(() => Promise.resolve());
    s.avanti(1_000);
    await invio;
    s.avanti(5_000);
    assert.equal(l.stato, "connesso");
  });

  it("a chat's text the engine queued at once is watched until the service next speaks", async () => {
    const {l, s} = aperta();
    await l.invio(() => Promise.resolve("uid"));
    s.avanti(1_000);
    l.eventi([{type: "message_accepted"}]);
    s.avanti(5_000);
    assert.equal(l.stato, "connesso", "the service took it in time");
    await l.invio(() => Promise.resolve("uid"));
    s.avanti(3_000);
    assert.equal(l.stato, "non_risponde", "nothing the service said came after it");
  });

  it("a failed send is watched the same way and its error still reaches the caller", async () => {
    const {l, s} = aperta();
    const invio = l.invio(() => Promise.reject(new Error("rete")));
    await assert.rejects(invio, /rete/);
    s.avanti(3_000);
    assert.equal(l.stato, "connesso");
  });

  it("hands the engine a chat's sends at once, each while the one before still waits", async () => {
    const {l} = aperta();
    const iniziati: string[] = [];
    const fini: (() => void)[] = [];
    const manda = (testo: string) => l.invio(() => new Promise<string>((ok) => {
      iniziati.push(testo);
      fini.push(() => ok(testo));
    }));
    const inviati = ["primo", "secondo", "terzo"].map(manda);
    await giro();
    assert.deepEqual(iniziati, ["primo", "secondo", "terzo"]);
    for (const f of fini) f();
    assert.deepEqual(await Promise.all(inviati), ["primo", "secondo", "terzo"]);
  });

  it("hands the engine each group send once the one before came back, failed or not", async () => {
    const {l} = aperta();
    const iniziati: string[] = [];
    const fini = new Map<string, () => void>();
    const manda = (testo: string, esito: "ok" | "guasto") => l.invioInOrdine(() => new Promise<string>((ok, no) => {
      iniziati.push(testo);
      fini.set(testo, () => (esito === "ok" ? ok(testo) : no(new Error(testo))));
    }));
    const primo = manda("primo", "guasto"), secondo = manda("secondo", "ok"), terzo = manda("terzo", "ok");
    await giro();
    assert.deepEqual(iniziati, ["primo"]);
    fini.get("primo")!();
    await assert.rejects(primo, /primo/);
    await giro();
    assert.deepEqual(iniziati, ["primo", "secondo"]);
    fini.get("secondo")!();
    assert.equal(await secondo, "secondo");
    await giro();
    fini.get("terzo")!();
    assert.equal(await terzo, "terzo");
    assert.deepEqual(iniziati, ["primo", "secondo", "terzo"]);
  });

  const casi: [string, string, string][] = [
    ["the service accepts a message", "message_accepted", "connesso"],
    ["a message arrives", "message_received", "connesso"],
    ["a group message arrives", "group_message", "connesso"],
    ["the session comes up again", "connected", "connesso"],
    ["the session drops", "disconnected", "non_connesso"],
    // Written by this PC alone: no word of the service.
    ["a message is queued here", "message_queued", "non_risponde"],
    ["a group message is queued here", "group_message_queued", "non_risponde"],
    ["the queue was written out", "outbox_flushed", "non_risponde"],
  ];
  for (const [nome, tipo, attesa] of casi) {
    it(`after the mark, ${nome}`, () => {
      const {l, s} = aperta();
      void inSospeso(l);
      s.avanti(3_000);
      l.eventi([{type: tipo}]);
      assert.equal(l.stato, attesa);
    });
  }
});
