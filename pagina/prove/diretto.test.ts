// What a row says of the fetch straight from the sender's PC, under way and at each end.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {motivoDelNonSalvato, testoDelDiretto, type Diretto} from "../src/logica/diretto";

describe("the direct fetch as the row tells it", () => {
  it("counts the pieces while it runs and tells each end apart", () => {
    const casi: [Diretto["esito"], number, string][] = [
      [null, 3, "Dal PC di chi l'ha mandato: 3 pezzi su 96"],
      ["completo", 96, "Preso dal PC di chi l'ha mandato: 96 pezzi su 96"],
      ["interrotto", 40, "Il PC di chi l'ha mandato si e' interrotto: 40 pezzi su 96"],
      ["fuori_tempo", 7, "Il PC di chi l'ha mandato era troppo lento: 7 pezzi su 96"],
      ["mai_aperto", 0, "Il collegamento diretto con il PC di chi l'ha mandato non si e' aperto."],
      ["nessuna_risposta", 0, "Il PC di chi l'ha mandato non ha risposto."],
      ["connessione", 0, "Il collegamento diretto con il PC di chi l'ha mandato non e' riuscito."],
    ];
    for (const [esito, qui, atteso] of casi) {
      assert.equal(testoDelDiretto({pezzi_totali: 96, pezzi_qui: qui, esito}), atteso, String(esito));
    }
  });
});

describe("why a save failed, when the fetch from the sender's PC ended short", () => {
  const d = (esito: Diretto["esito"]): Diretto => ({pezzi_totali: 4, pezzi_qui: 1, esito});
  const casi: [Diretto["esito"], string | null][] = [
    ["nessuna_risposta", "File non salvato: Il PC di chi l'ha mandato non ha risposto. Riprova quando il suo PC e' di nuovo acceso."],
    ["interrotto", "File non salvato: Il PC di chi l'ha mandato si e' interrotto: 1 pezzi su 4. Riprova quando il suo PC e' di nuovo acceso."],
    ["completo", null],
    [null, null],
  ];
  for (const [esito, atteso] of casi) it(String(esito), () => assert.equal(motivoDelNonSalvato(d(esito)), atteso));
});
