// A result is brought into view only in answer to the person's own act, by its own panel's scroll.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {Atti, spostamento} from "../src/logica/esito";

// A panel holding the controls named.
const pannello = (...dentro: string[]) => ({contains: (x: unknown) => dentro.includes(x as string)});

describe("the act a result answers", () => {
  const impostazioni = pannello("salva-nome", "modulo-nome");
  const invito = pannello("codice");
  const casi: [string, string[], boolean[]][] = [
    ["printed with no act, as at start: nothing moves", [], [false]],
    ["an act in the settings: their result answers it", ["salva-nome"], [true]],
    ["answered once: a later result in the same panel moves nothing", ["salva-nome"], [true, false]],
    ["each new act is answered again", ["salva-nome", "modulo-nome"], [true]],
  ];
  for (const [come, fatti, attesi] of casi) {
    it(come, () => {
      const atti = new Atti();
      for (const f of fatti) atti.registra(f);
      assert.deepEqual(attesi.map(() => atti.risponde(impostazioni)), attesi);
    });
  }
  it("an act in another panel moves neither that panel nor this one", () => {
    const atti = new Atti();
    atti.registra("salva-nome");
    assert.equal(atti.risponde(invito), false);
    assert.equal(atti.risponde(impostazioni), true);
  });
});

describe("the least scroll that shows a result", () => {
  const vista = {top: 100, bottom: 500};
  const casi: [string, {top: number; bottom: number}, number][] = [
    ["already in view: none", {top: 200, bottom: 220}, 0],
    ["below the view: its foot reaches the view's", {top: 900, bottom: 920}, 420],
    ["above the view: its top reaches the view's", {top: 40, bottom: 60}, -60],
    ["cut at the foot: just enough", {top: 490, bottom: 510}, 10],
    ["taller than the view: from its top", {top: 300, bottom: 800}, 200],
    ["a fraction of a pixel below: a whole pixel more", {top: 481.2, bottom: 500.8}, 1],
    ["a fraction of a pixel above: a whole pixel more", {top: 99.5, bottom: 118.5}, -1],
  ];
  for (const [come, esito, atteso] of casi) it(come, () => assert.equal(spostamento(vista, esito), atteso));
});
