// A QR code sits in the middle of its white square, its quiet zone at least four modules wide.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {posaDelQuadretto} from "../src/logica/quadretto";

describe("the QR code's square", () => {
  it("leaves the same white on every side, four modules at least", () => {
    for (const moduli of [21, 25, 33, 45, 57]) {
      const {modulo, margine} = posaDelQuadretto(moduli, 264);
      const destra = 264 - margine - moduli * modulo;
      assert.ok(modulo >= 1, `${moduli}`);
      assert.ok(Math.abs(destra - margine) <= 1, `${moduli}: ${margine} left and top, ${destra} right and bottom`);
      assert.ok(margine >= 4 * modulo, `${moduli}: ${margine} px of quiet zone for ${modulo} px modules`);
    }
  });
});
