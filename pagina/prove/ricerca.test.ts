// The search hits by the keyboard, and the panels they stay beside.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {passoNeiTrovati, restanoITrovati, type Passo} from "../src/logica/ricerca";
import type {NomePannello} from "../src/app";

describe("a key on a search hit", () => {
  const casi: [string, string, number, number, Passo][] = [
    ["Enter opens it, as a click", "Enter", 1, 3, {apri: true}],
    ["the space bar opens it", " ", 0, 3, {apri: true}],
    ["down goes to the next", "ArrowDown", 0, 3, {a: 1}],
    ["down on the last stays there", "ArrowDown", 2, 3, {a: 2}],
    ["up goes to the one before", "ArrowUp", 2, 3, {a: 1}],
    ["up on the first stays there", "ArrowUp", 0, 3, {a: 0}],
    ["Home goes to the first", "Home", 2, 3, {a: 0}],
    ["End goes to the last", "End", 0, 3, {a: 2}],
    ["another key does nothing: Tab leaves the list", "Tab", 1, 3, null],
    ["a letter does nothing", "a", 1, 3, null],
  ];
  for (const [come, tasto, i, n, atteso] of casi) it(come, () => assert.deepEqual(passoNeiTrovati(tasto, i, n), atteso));
});

describe("the panels beside which the hits stay", () => {
  const casi: [NomePannello, boolean][] = [
    ["", true], ["conversazione", true], ["gruppo", true],
    ["pannello-impostazioni", false], ["pannello-invito", false], ["pannello-incolla", false],
    ["pannello-nuovo-gruppo", false], ["pannello-contatto", false], ["pannello-chiamate", false],
  ];
  for (const [pannello, restano] of casi) it(pannello || "none", () => assert.equal(restanoITrovati(pannello), restano));
});
