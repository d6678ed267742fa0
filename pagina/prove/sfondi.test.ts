// The open chat's wallpaper against the engine's answers, which come in any order.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {comandiSu} from "../src/ponte";
import {Sfondi, type DatiSfondo} from "../src/logica/sfondi";

const trama: DatiSfondo = {tipo: "trama", tinta: null, id: null};

// An engine that reads or writes when it is asked, and whose answers wait until the test lets
// them go, the oldest of each command first.
const banco = (salvati: Record<string, DatiSfondo> = {}) => {
  const inAttesa = new Map<string, (() => void)[]>();
  const c = comandiSu((nome, a) => {
    const {chi, tipo, tinta} = a as {chi: string; tipo?: string; tinta?: number | null};
    if (nome === "qv_client_set_wallpaper") salvati[chi] = {tipo: tipo ?? "trama", tinta: tinta ?? null, id: null};
    const risposta = salvati[chi] ?? trama;
    return new Promise((fatto) => inAttesa.set(nome, [...(inAttesa.get(nome) ?? []), () => fatto({ok: risposta})]));
  });
  const lascia = async (nome: string) => {
    inAttesa.get(nome)?.shift()?.();
    await new Promise((fatto) => setImmediate(fatto));
  };
  return {s: new Sfondi(c), lascia};
};

describe("a chat's wallpaper", () => {
  it("a choice answered before the chat's read stays shown", async () => {
    const {s, lascia} = banco();
    void s.leggi("bruno");
    void s.scegli("bruno", "tinta", 2);
    await lascia("qv_client_set_wallpaper");
    await lascia("qv_client_wallpaper");
    assert.deepEqual([s.attuale?.tipo, s.attuale?.tinta], ["tinta", 2]);
  });

  it("a read answered first is shown, then the choice", async () => {
    const {s, lascia} = banco();
    void s.leggi("bruno");
    await lascia("qv_client_wallpaper");
    assert.equal(s.attuale?.tipo, "trama");
    void s.scegli("bruno", "nessuno", null);
    await lascia("qv_client_set_wallpaper");
    assert.equal(s.attuale?.tipo, "nessuno");
  });

  it("the read of a chat left before its answer is dropped", async () => {
    const {s, lascia} = banco({bruno: {tipo: "tinta", tinta: 1, id: null}});
    void s.leggi("bruno");
    void s.leggi("cleo");
    await lascia("qv_client_wallpaper");
    assert.equal(s.attuale, null);
    await lascia("qv_client_wallpaper");
    assert.deepEqual([s.di, s.attuale], ["cleo", trama]);
  });
});
