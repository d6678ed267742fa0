// The names the window gives a chat.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {chiEDove, entroIlNome, esitoDelNome, nomeDelDispositivo, nomeDelGruppo, nomeDellaChat, nomeDellaPersona, nomeDiChi, nomeScelto, nomeUtenteDaMostrare} from "../src/logica/nomi";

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

describe("a name field and what the settings say of the name saved", () => {
  const sessantuno = "Anna Maria Beatrice Carolina De Santis Rossi di Monte Alto Su";
  it("the field holds as many characters as a name keeps, an emoji one character", () => {
    const casi: [string, string][] = [
      ["Anna", "Anna"],
      [sessantuno, sessantuno.slice(0, 40)],
      ["😀".repeat(41), "😀".repeat(40)],
      ["x".repeat(39) + "😀z", "x".repeat(39) + "😀"],
    ];
    for (const [scritto, tenuto] of casi) assert.equal(entroIlNome(scritto), tenuto, scritto);
  });
  it("a name kept as written is saved; one kept otherwise is said as kept", () => {
    assert.equal(esitoDelNome(" Anna ", "Anna"), "Nome salvato.");
    assert.equal(esitoDelNome(sessantuno, sessantuno.slice(0, 40)), `Nome salvato come: ${sessantuno.slice(0, 40)}`);
    assert.equal(esitoDelNome("Anna  Rossi", "Anna Rossi"), "Nome salvato come: Anna Rossi");
  });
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
    // A removed contact, in the list or behind its invite, comes without a user name.
    assert.equal(nomeDellaChat({nome_mostrato: "Bruno Bianchi", nome_tagliato: true, impronta: "12 34"}), "Bruno Bianchi…");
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

describe("a person named where her chat is not what is drawn", () => {
  const segnaposto = "sconosciuto.9f6a86e152719790f5c8";
  const lungo = "Anna Maria Beatrice Carolina De Santis Ro";
  const casi: [string, Parameters<typeof nomeDellaChat>[0] | undefined, Parameters<typeof nomeDellaPersona>[1], string][] = [
    ["her chat's nickname over what the view says", {soprannome: "Zia", chiave_invio: "anna", impronta: "12 34"},
      {chiave: "anna", nome_mostrato: "Anna"}, "Zia"],
    ["her chat says the name was cut", {nome_mostrato: lungo, nome_tagliato: true, chiave_invio: segnaposto, impronta: "9f6a86"},
      {chiave: segnaposto, nome_mostrato: lungo}, `${lungo}…`],
    ["no chat: what the view says", undefined, {chiave: segnaposto, nome_mostrato: " Anna "}, "Anna"],
    ["a chat without a name: its user name", {chiave_invio: "anna", impronta: "12 34"}, {chiave: "anna"}, "anna"],
    ["no chat, no name: the tag of her placeholder", undefined, {chiave: segnaposto}, "9f6a86"],
    ["no chat, no name: the tag the view gives", undefined, {chiave: segnaposto, impronta: "aa bb"}, "aa bb"],
  ];
  for (const [come, chat, suo, atteso] of casi) it(come, () => assert.equal(nomeDellaPersona(chat, suo), atteso));
});

describe("a device's name", () => {
  const casi: [Parameters<typeof nomeDelDispositivo>[0], string][] = [
    [{id: "d1", nome: "Portatile di Anna", nome_come: "scelto", questo: false}, "Portatile di Anna"],
    [{id: "d1", nome: "Portatile di Anna", nome_come: "scelto", questo: true}, "Portatile di Anna (questo PC)"],
    [{id: "d1", nome: "questo dispositivo", nome_come: "questo", questo: true}, "Questo PC"],
    [{id: "d2", nome: "Questo Dispositivo", nome_come: "primo", questo: false}, "Il primo dispositivo dell'account"],
    [{id: "d3", nome: "", nome_come: "scelto", questo: false}, "d3"],
    // The name a PC was given in its settings reaches its siblings as its model: it names the PC.
    [{id: "d4", nome: "collegato", nome_come: "scelto", modello: "Portatile di Anna", questo: false}, "Portatile di Anna"],
    [{id: "d4", nome: "collegato", nome_come: "scelto", modello: " Fisso \t", questo: true}, "Fisso (questo PC)"],
    [{id: "d4", nome: "collegato", nome_come: "scelto", modello: "  ", questo: false}, "collegato"],
    [{id: "d4", nome: "collegato", nome_come: "scelto", modello: null, questo: false}, "collegato"],
    [{id: "d5", nome: "questo dispositivo", nome_come: "questo", modello: "Fisso", questo: true}, "Fisso (questo PC)"],
    // Another PC whose model claims to be this one is not taken at its word.
    [{id: "d6", nome: "collegato", nome_come: "scelto", modello: "Questo PC", questo: false}, "collegato"],
    [{id: "d6", nome: "collegato", nome_come: "scelto", modello: "questo dispositivo", questo: false}, "collegato"],
  ];
  for (const [d, atteso] of casi) it(JSON.stringify(d), () => assert.equal(nomeDelDispositivo(d), atteso));
});

describe("the one an error is about", () => {
  const segnaposto = "sconosciuto.9f6a86e152719790f5c8";
  const casi: [string, string, Parameters<typeof nomeDiChi>[1], string | null][] = [
    ["her chat's name", segnaposto, {nome_mostrato: "Bruno", chiave_invio: segnaposto, impronta: "9f6a86"}, "Bruno"],
    ["a chat without a name goes by its tag", segnaposto, {chiave_invio: segnaposto, impronta: "9f6a86"}, "9f6a86"],
    ["no chat, a placeholder: the tag the list would show", segnaposto, undefined, "9f6a86"],
    ["no chat, a name the core found: the core's", "Bruno", undefined, null],
  ];
  for (const [come, detto, chat, atteso] of casi) it(come, () => assert.equal(nomeDiChi(detto, chat), atteso));
});

describe("who wrote a search hit, and where", () => {
  const bruno = {nome_mostrato: "Bruno Bianchi della Valle di Sopra e Sot", nome_tagliato: true, chiave_invio: "bruno", impronta: "ab12cd"};
  const gita = {name: "Gita", nome_intero: "Gita", membri: [{label: "bruno", nome_mostrato: "Bruno"}, {label: "sconosciuto.9f6a86e152719790f5c8"}]};
  const casi: [string, Parameters<typeof chiEDove>, {chi: string; dove: string}][] = [
    ["his row in his chat: his name, the chat said by it", [{outgoing: false, peer: "bruno"}, bruno, undefined],
      {chi: "Bruno Bianchi della Valle di Sopra e Sot…", dove: ""}],
    ["my row in his chat: me, in his chat", [{outgoing: true, peer: "bruno"}, bruno, undefined],
      {chi: "Io", dove: "Bruno Bianchi della Valle di Sopra e Sot…"}],
    ["his row in a group: named as his chat is, in the group", [{outgoing: false, peer: "bruno", group_id: "g"}, bruno, gita],
      {chi: "Bruno Bianchi della Valle di Sopra e Sot…", dove: "Gita"}],
    ["a member without a chat: her tag, in the group",
      [{outgoing: false, peer: "sconosciuto.9f6a86e152719790f5c8", group_id: "g"}, undefined, gita], {chi: "9f6a86", dove: "Gita"}],
    ["my row in a group", [{outgoing: true, peer: "io", group_id: "g"}, undefined, gita], {chi: "Io", dove: "Gita"}],
  ];
  for (const [come, argomenti, atteso] of casi) it(come, () => assert.deepEqual(chiEDove(...argomenti), atteso));
});
