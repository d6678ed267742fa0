// The status line of a file handed to the send, as the file's row moves on.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {fileInViaggio, fileMandato, statoDellInvio} from "../src/logica/file_mandato";
import type {Riga} from "../src/logica/righe";

const riga = (id: number, state: string, outgoing = true, allegato: Riga["allegato"] = {filename: "dati.bin", size: 5}): Riga =>
  ({id, uid: `u${id}`, peer: "bea", outgoing, body: "", at_ms: id, state, allegato});

describe("the status line of a file sent", () => {
  // Before the send: an older copy of the same file, already out.
  const prima = [riga(3, "inviato")];
  const mandato = fileMandato("dati.bin", prima);
  const inViaggio = fileInViaggio("dati.bin");

  it("says the file is on its way until its row has left", () => {
    const casi: [string, Riga[], string][] = [
      ["the row not read yet, an older copy out", prima, inViaggio],
      ["the row waiting for its upload", [...prima, riga(4, "in_coda")], inViaggio],
      ["the row being sent", [...prima, riga(4, "in_invio")], inViaggio],
      ["a text of ours out", [...prima, riga(4, "inviato", true, null)], inViaggio],
      ["a file that came in", [...prima, riga(4, "ricevuto", false)], inViaggio],
      ["the row out under a cleaned name", [...prima, riga(4, "inviato", true, {filename: "dati_.bin", size: 5})],
        "File inviato: dati.bin"],
      ["the row out", [...prima, riga(4, "inviato")], "File inviato: dati.bin"],
      ["the row delivered", [...prima, riga(4, "consegnato")], "File inviato: dati.bin"],
      ["the row not sent", [...prima, riga(4, "non_inviato")], ""],
    ];
    for (const [caso, righe, atteso] of casi) assert.equal(statoDellInvio(inViaggio, mandato, righe), atteso, caso);
  });

  it("leaves alone what the line says of anything else", () => {
    const righe = [...prima, riga(4, "inviato")];
    assert.equal(statoDellInvio("File salvato: dati.bin", mandato, righe), "File salvato: dati.bin");
    assert.equal(statoDellInvio("", mandato, righe), "");
    assert.equal(statoDellInvio(inViaggio, null, righe), inViaggio);
  });
});
