// The line an add to a group leaves, read from the group it answered with and from the refusals
// that the people added send from their own devices.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {esitoDellAggiunta, UltimaAggiunta} from "../src/logica/aggiunta";

const bruno = {chiave: "bruno", nome: "Bruno"};
const carla = {chiave: "carla", nome: "Carla"};
const dario = {chiave: "dario", nome: "Dario"};
const membri = (...label: string[]) => label.map((l) => ({label: l}));
const fuori = " non e' stato aggiunto: il gruppo non lo ha fra i suoi membri.";
const rifiuto = " non e' stato aggiunto: le sue impostazioni non lasciano aggiungerlo al gruppo.";

describe("the outcome of adding people to a group", () => {
  const casi: [string, (typeof bruno)[], string[], string[], string][] = [
    ["everyone asked for is a member", [bruno, carla], ["io", "bruno", "carla"], [], "Persone aggiunte al gruppo."],
    ["one of two is not", [bruno, carla], ["io", "bruno"], [], `Aggiunti al gruppo: Bruno. Carla${fuori}`],
    ["none is", [bruno, carla], ["io"], [], `Bruno${fuori} Carla${fuori}`],
    ["two in, one out, in the order chosen", [carla, dario, bruno], ["io", "bruno", "carla"], [],
      `Aggiunti al gruppo: Carla, Bruno. Dario${fuori}`],
    ["one counted in has refused", [bruno, carla], ["io", "bruno", "carla"], ["carla"],
      `Aggiunti al gruppo: Bruno. Carla${rifiuto}`],
    ["one refused, one never in", [bruno, carla, dario], ["io", "bruno", "carla"], ["carla"],
      `Aggiunti al gruppo: Bruno. Carla${rifiuto} Dario${fuori}`],
    ["a refusal of someone not asked for", [bruno], ["io", "bruno", "carla"], ["carla"], "Persone aggiunte al gruppo."],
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
    assert.equal(u.risposta(membri("io", "bruno", "carla")), "Persone aggiunte al gruppo.");
    assert.equal(u.rifiuto("g1", "carla"), atteso);
  });

  it("a refusal before the answer is in the answer's line", () => {
    const u = new UltimaAggiunta();
    u.inizia("g1", [bruno, carla]);
    assert.equal(u.rifiuto("g1", "carla"), null);
    assert.equal(u.risposta(membri("io", "bruno", "carla")), atteso);
  });

  const estranei: [string, string, string][] = [
    ["from another group", "g2", "carla"],
    ["of someone not chosen", "g1", "dario"],
  ];
  for (const [caso, gruppo, chi] of estranei) {
    it(`a refusal ${caso} leaves the line`, () => {
      const u = new UltimaAggiunta();
      u.inizia("g1", [bruno, carla]);
      u.risposta(membri("io", "bruno", "carla"));
      assert.equal(u.rifiuto(gruppo, chi), null);
    });
  }

  it("a new add forgets the refusals of the one before", () => {
    const u = new UltimaAggiunta();
    u.inizia("g1", [carla]);
    u.rifiuto("g1", "carla");
    u.inizia("g1", [bruno, carla]);
    assert.equal(u.risposta(membri("io", "bruno", "carla")), "Persone aggiunte al gruppo.");
  });
});
