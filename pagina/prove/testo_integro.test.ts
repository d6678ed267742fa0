// The text the page hands the core.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {argomentiIntegri, testoIntegro} from "../src/logica/testo_integro";

describe("well-formed text for the core", () => {
  const casi: [string, string][] = [
    ["ciao", "ciao"],
    ["", ""],
    ["\uD83D\uDE00 intera", "\uD83D\uDE00 intera"],
    ["alta \uD83D sola", "alta \uFFFD sola"],
    ["bassa \uDE00 sola", "bassa \uFFFD sola"],
    ["\uDE00\uD83D al rovescio", "\uFFFD\uFFFD al rovescio"],
    ["in fondo \uD83D", "in fondo \uFFFD"],
    ["\uD83D\uD83D\uDE00", "\uFFFD\uD83D\uDE00"],
  ];
  for (const [dato, atteso] of casi) it(JSON.stringify(dato), () => assert.equal(testoIntegro(dato), atteso));

  it("every text of a call's arguments, however deep, and nothing else", () => {
    const bytes = new Uint8Array([1, 2]);
    assert.deepEqual(argomentiIntegri({peer: "bruno", testo: "a\uD800", opzioni: {nomi: ["x\uDC00"]}, n: 3, no: null, bytes}),
      {peer: "bruno", testo: "a\uFFFD", opzioni: {nomi: ["x\uFFFD"]}, n: 3, no: null, bytes});
  });

  it("the command client hands the core the text made well-formed", async () => {
    const chiamate: [string, object][] = [];
    const c = comandiSu(async (nome, a) => {
      chiamate.push([nome, a]);
      return {ok: true};
    });
    await c.qv_client_set_draft({peer: "bruno", text: "bozza \uD83D incollata"});
    assert.equal(chiamate.length, 1);
    assert.equal(JSON.stringify(chiamate[0][1]), JSON.stringify({peer: "bruno", text: "bozza \uFFFD incollata"}));
  });
});
