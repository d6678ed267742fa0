// A poll's counts from the members' votes, and the vote a single-answer poll sends.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {conta, sceltiDa, Sondaggi, type Voto} from "../src/logica/sondaggi";

describe("a poll's counts", () => {
  it("counts each member once per option and nothing the poll does not have", () => {
    const voti: Voto[] = [{chi: "a", scelte: [0, 2]}, {chi: "b", scelte: [2, 2]}, {chi: "c", scelte: [5, -1]}, {chi: "d", scelte: []}];
    assert.deepEqual(conta(3, voti), [1, 0, 2]);
    assert.deepEqual([...sceltiDa(voti, "a")], [0, 2]);
    assert.deepEqual([...sceltiDa(voti, undefined)], []);
    assert.deepEqual([...sceltiDa(voti, "z")], []);
  });
});

describe("voting", () => {
  it("sends the last choice of a single-answer poll and a multiple one sorted once each, then reads the votes", async () => {
    const mandati: unknown[] = [];
    const c = comandiSu(async (nome, a) => {
      if (nome === "qv_client_vote") mandati.push((a as {scelte: number[]}).scelte);
      return {ok: nome === "qv_client_poll_votes" ? [{chi: "io", scelte: [1]}] : true};
    });
    const s = new Sondaggi(c);
    await s.vota("g", "u", [0, 1], false);
    await s.vota("g", "u", [2, 0, 2], true);
    await s.vota("g", "u", [], false);
    assert.deepEqual(mandati, [[1], [0, 2], []]);
    assert.deepEqual(s.voti.get("u"), [{chi: "io", scelte: [1]}]);
  });
});
