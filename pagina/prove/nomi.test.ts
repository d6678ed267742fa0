// The names the window gives a chat.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {nomeDelGruppo, nomeDellaChat, nomeScelto, nomeUtenteDaMostrare} from "../src/logica/nomi";

describe("the name a person chose", () => {
  const casi: [Parameters<typeof nomeScelto>[0], string][] = [
    [{soprannome: "Zia", nome_mostrato: "Anna"}, "Zia"],
    [{soprannome: "  Zia \t", nome_mostrato: "Anna"}, "Zia"],
    [{soprannome: "   ", nome_mostrato: "Anna"}, "Anna"],
    [{soprannome: "\t\n", nome_mostrato: "  "}, ""],
    [{soprannome: null, nome_mostrato: " Anna "}, "Anna"],
    [{}, ""],
    [{nome_mostrato: "Anna Maria Beatrice Carolina De Santis Ro", nome_tagliato: true}, "Anna Maria Beatrice Carolina De Santis Ro…"],
    [{nome_mostrato: "Anna Maria Beatrice Carolina De Santis R.", nome_tagliato: false}, "Anna Maria Beatrice Carolina De Santis R."],
    [{soprannome: "Zia", nome_mostrato: "Anna Maria Beatrice Carolina De Santis Ro", nome_tagliato: true}, "Zia"],
    [{nome_mostrato: "  ", nome_tagliato: true}, ""],
  ];
  for (const [chat, atteso] of casi) it(JSON.stringify(chat), () => assert.equal(nomeScelto(chat), atteso));
});

describe("a chat's name", () => {
  it("a known user name names the person; a placeholder gives way to the fingerprint", () => {
    assert.equal(nomeDellaChat({chiave_invio: "bruno", impronta: "12 34"}), "bruno");
    assert.equal(nomeDellaChat({chiave_invio: "sconosciuto.0123456789abcdef0123", impronta: "12 34"}), "12 34");
    assert.equal(nomeDellaChat({soprannome: "Zio", chiave_invio: "bruno", impronta: "12 34"}), "Zio");
  });
  it("a cut name is marked wherever the chat is named", () => {
    assert.equal(nomeDellaChat({nome_mostrato: "Bruno Bianchi", nome_tagliato: true, chiave_invio: "bruno", impronta: "12 34"}),
      "Bruno Bianchi…");
  });
});

describe("a user name shown beside a person's name", () => {
  const casi: [string, string][] = [["bruno", "bruno"], ["sconosciuto.e152719790f5c8e60074", ""], ["sconosciuto.bruno", "sconosciuto.bruno"]];
  for (const [chiave, atteso] of casi) it(chiave, () => assert.equal(nomeUtenteDaMostrare(chiave), atteso));
});

describe("a group's name, marked when the engine's short form cut it", () => {
  const quaranta = "Gita di fine anno della terza B, con tut";
  const cuori = "👩\u200d❤️\u200d👨 ";
  const casi: [string, {name?: string | null; nome_intero?: string | null}, string][] = [
    ["a short name", {name: "Gita", nome_intero: "Gita"}, "Gita"],
    ["exactly the short form's length is whole", {name: quaranta, nome_intero: quaranta}, quaranta],
    ["one more than that is cut", {name: quaranta, nome_intero: `${quaranta}i`}, `${quaranta}…`],
    ["joiners the short form drops are no cut", {name: `${cuori}Noi`.replace(/\u200d/g, ""), nome_intero: `${cuori}Noi`},
      `${cuori}Noi`.replace(/\u200d/g, "")],
    ["no short form", {name: null, nome_intero: "Gita"}, "Gita"],
    ["no name at all", {}, "Gruppo senza nome"],
  ];
  for (const [caso, g, atteso] of casi) it(caso, () => assert.equal(nomeDelGruppo(g), atteso));
});
