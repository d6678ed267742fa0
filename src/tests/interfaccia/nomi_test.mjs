// The names the interface gives a chat, read from the page's own script in a bare context.
import assert from "node:assert/strict";
import {readFileSync} from "node:fs";
import vm from "node:vm";

const [comune] = process.argv.slice(2);
const contesto = {window: {testiMorvane: {}}};
vm.runInNewContext(readFileSync(comune, "utf8"), contesto);
const {nomeScelto} = contesto.window.morvaneUi;

const casi = [
  [{soprannome: "Zia", nome_mostrato: "Anna"}, "Zia"],
  [{soprannome: "  Zia \t", nome_mostrato: "Anna"}, "Zia"],
  [{soprannome: "   ", nome_mostrato: "Anna"}, "Anna"],
  [{soprannome: "\t\n", nome_mostrato: "  "}, ""],
  [{soprannome: null, nome_mostrato: " Anna "}, "Anna"],
  [{}, ""],
];
for (const [chat, atteso] of casi) assert.equal(nomeScelto(chat), atteso, JSON.stringify(chat));
console.log(`${casi.length} names as expected`);
