// The line an add to a group leaves, read from the group it answered with.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {esitoDellAggiunta} from "../src/logica/aggiunta";

describe("the outcome of adding people to a group", () => {
  const bruno = {chiave: "bruno", nome: "Bruno"};
  const carla = {chiave: "carla", nome: "Carla"};
  const dario = {chiave: "dario", nome: "Dario"};
  const casi: [string, (typeof bruno)[], string[], string][] = [
    ["everyone asked for is a member", [bruno, carla], ["io", "bruno", "carla"], "Persone aggiunte al gruppo."],
    ["one of two is not", [bruno, carla], ["io", "bruno"],
      "Aggiunti al gruppo: Bruno. Carla non e' stato aggiunto: il gruppo non lo ha fra i suoi membri."],
    ["none is", [bruno, carla], ["io"],
      "Bruno non e' stato aggiunto: il gruppo non lo ha fra i suoi membri. Carla non e' stato aggiunto: il gruppo non lo ha fra i suoi membri."],
    ["two in, one out, in the order chosen", [carla, dario, bruno], ["io", "bruno", "carla"],
      "Aggiunti al gruppo: Carla, Bruno. Dario non e' stato aggiunto: il gruppo non lo ha fra i suoi membri."],
  ];
  for (const [caso, scelti, membri, atteso] of casi) {
    it(caso, () => assert.equal(esitoDellAggiunta(scelti, membri.map((label) => ({label}))), atteso));
  }
});
