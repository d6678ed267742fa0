// What the paste field holds once the clipboard's answer arrives.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {testoDopoGliAppunti} from "../src/logica/incolla";

describe("the invite found on the clipboard", () => {
  const casi: [string, string, string | null, string][] = [
    ["fills an empty field", "", "l'invito copiato", "l'invito copiato"],
    ["leaves what the person began typing", "il link del gru", "l'invito copiato", "il link del gru"],
    ["leaves a field typed whole", "12345 67890", "l'invito copiato", "12345 67890"],
    ["with none found, leaves the field", "", null, ""],
  ];
  for (const [nome, scritto, trovato, atteso] of casi) {
    it(nome, () => assert.equal(testoDopoGliAppunti(scritto, trovato), atteso));
  }
});
