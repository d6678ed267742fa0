// The line an add to a group leaves, read from the group it answered with and from the refusals
// that the people added send from their own devices.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {esitoDellAggiunta, UltimaAggiunta} from "../src/logica/aggiunta";

// A group labels every member by the placeholder of her address; a chat by her user name, and
// its tag is the placeholder's.
const etichetta = (tag: string) => `sconosciuto.${tag}00000000000000`;
const bruno = {chiave: "bruno", impronta: "b00001", nome: "Bruno"};
const carla = {chiave: "carla", impronta: "c00001", nome: "Carla"};
const dario = {chiave: "dario", impronta: "d00001", nome: "Dario"};
const senzaNome = {chiave: etichetta("e15271"), impronta: "e15271", nome: "e15271"};
const io = etichetta("a00001");
const membri = (...chi: {impronta: string}[]) =>
  [io, ...chi.map((s) => etichetta(s.impronta))].map((label) => ({label, impronta: label.slice(12, 18)}));
const fuori = " non e' stato aggiunto: nessuno dei suoi dispositivi ha potuto entrare nel gruppo.";
const rifiuto = " non e' stato aggiunto: le sue impostazioni non lasciano aggiungerlo al gruppo.";

describe("the outcome of adding people to a group", () => {
  const casi: [string, (typeof bruno)[], (typeof bruno)[], (typeof bruno)[], string][] = [
    ["everyone asked for is a member", [bruno, carla], [bruno, carla], [], "Persone aggiunte al gruppo."],
    ["a person with no name is found by her label", [senzaNome], [senzaNome], [], "Persone aggiunte al gruppo."],
    ["one of two is not", [bruno, carla], [bruno], [], `Aggiunti al gruppo: Bruno. Carla${fuori}`],
    ["none is", [bruno, carla], [], [], `Bruno${fuori} Carla${fuori}`],
    ["two in, one out, in the order chosen", [carla, dario, bruno], [bruno, carla], [],
      `Aggiunti al gruppo: Carla, Bruno. Dario${fuori}`],
    ["one counted in has refused", [bruno, carla], [bruno, carla], [carla], `Aggiunti al gruppo: Bruno. Carla${rifiuto}`],
    ["one refused, one never in", [bruno, carla, dario], [bruno, carla], [carla],
      `Aggiunti al gruppo: Bruno. Carla${rifiuto} Dario${fuori}`],
  ];
  for (const [caso, scelti, dentro, rifiutati, atteso] of casi) {
    it(caso, () => assert.equal(esitoDellAggiunta(scelti, membri(...dentro), new Set(rifiutati)), atteso));
  }
});

describe("the last add's line as refusals come", () => {
  const atteso = `Aggiunti al gruppo: Bruno. Carla${rifiuto}`;

  it("a refusal after the answer gives the line again", () => {
    const u = new UltimaAggiunta();
    u.inizia("g1", [bruno, carla]);
    assert.equal(u.risposta(membri(bruno, carla)), "Persone aggiunte al gruppo.");
    assert.equal(u.rifiuto("g1", etichetta(carla.impronta)), atteso);
  });

  it("a refusal before the answer is in the answer's line", () => {
    const u = new UltimaAggiunta();
    u.inizia("g1", [bruno, carla]);
    assert.equal(u.rifiuto("g1", etichetta(carla.impronta)), null);
    assert.equal(u.risposta(membri(bruno, carla)), atteso);
  });

  const estranei: [string, string, string][] = [
    ["from another group", "g2", etichetta(carla.impronta)],
    ["of someone not chosen", "g1", etichetta(dario.impronta)],
  ];
  for (const [caso, gruppo, chi] of estranei) {
    it(`a refusal ${caso} leaves the line`, () => {
      const u = new UltimaAggiunta();
      u.inizia("g1", [bruno, carla]);
      u.risposta(membri(bruno, carla));
      assert.equal(u.rifiuto(gruppo, chi), null);
    });
  }

  it("a new add forgets the refusals of the one before", () => {
    const u = new UltimaAggiunta();
    u.inizia("g1", [carla]);
    u.rifiuto("g1", etichetta(carla.impronta));
    u.inizia("g1", [bruno, carla]);
    assert.equal(u.risposta(membri(bruno, carla)), "Persone aggiunte al gruppo.");
  });
});
