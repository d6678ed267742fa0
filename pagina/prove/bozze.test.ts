// A draft's saves reach the core in the order they were typed, and drafts are read after them,
// however long each command takes.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {leggiBozze, salvaBozza} from "../src/logica/bozze";

// A command that answers only when told, noting when it started.
const comando = (nome: string, avvii: string[]) => {
  let rispondi: () => void = () => {};
  let fallisci: (e: Error) => void = () => {};
  const fatto = () => new Promise<string>((ok, no) => {
    avvii.push(nome);
    rispondi = () => ok(nome);
    fallisci = no;
  });
  return {fatto, rispondi: () => rispondi(), fallisci: (e: Error) => fallisci(e)};
};

const giro = () => new Promise((r) => setImmediate(r));

describe("drafts", () => {
  it("saves one after another and reads after the saves asked for", async () => {
    const avvii: string[] = [];
    const prima = comando("b", avvii), intera = comando("bozza intera", avvii), lettura = comando("lettura", avvii);
    const salvate = [salvaBozza(prima.fatto), salvaBozza(intera.fatto)];
    const letta = leggiBozze(lettura.fatto);
    await giro();
    assert.deepEqual(avvii, ["b"]);
    prima.rispondi();
    await giro();
    assert.deepEqual(avvii, ["b", "bozza intera"]);
    intera.rispondi();
    await giro();
    assert.deepEqual(avvii, ["b", "bozza intera", "lettura"]);
    lettura.rispondi();
    assert.deepEqual(await Promise.all([...salvate, letta]), ["b", "bozza intera", "lettura"]);
  });

  it("goes on past a save that failed, whose caller hears of it", async () => {
    const avvii: string[] = [];
    const rotta = comando("rotta", avvii), dopo = comando("dopo", avvii);
    const fallita = salvaBozza(rotta.fatto);
    const salvata = salvaBozza(dopo.fatto);
    await giro();
    rotta.fallisci(new Error("il nucleo si e' fermato"));
    await assert.rejects(fallita, /fermato/);
    await giro();
    assert.deepEqual(avvii, ["rotta", "dopo"]);
    dopo.rispondi();
    assert.equal(await salvata, "dopo");
  });
});
