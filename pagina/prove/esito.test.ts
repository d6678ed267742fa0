// An action's result, printed where its panel keeps results, is brought to where the person looks.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {portaInVista} from "../src/logica/esito";

// An element that records how it was asked to come into view.
const elemento = () => {
  const chiesto: ScrollIntoViewOptions[] = [];
  return {chiesto, scrollIntoView: (o: ScrollIntoViewOptions) => void chiesto.push(o)};
};

describe("a result brought into view", () => {
  const casi: [string, string, ScrollIntoViewOptions[]][] = [
    ["a result comes into view, the least scroll that shows it", "Nome salvato.", [{block: "nearest", inline: "nearest"}]],
    ["no result: nothing moves", "", []],
  ];
  for (const [come, testo, atteso] of casi) {
    it(come, () => {
      const e = elemento();
      portaInVista(e, testo);
      assert.deepEqual(e.chiesto, atteso);
    });
  }
  it("a result whose place is not drawn moves nothing", () => assert.doesNotThrow(() => portaInVista(null, "Nome salvato.")));
});
