// The fetch of a file straight from its sender's PC, as the row tells it: how many pieces are
// here and, once it ended, why.
import {testi} from "../testi";

export interface Diretto {
  pezzi_totali: number;
  pezzi_qui: number;
  // null while it runs.
  esito: "completo" | "interrotto" | "fuori_tempo" | "mai_aperto" | "nessuna_risposta" | "connessione" | null;
}

export const testoDelDiretto = (d: Diretto): string => {
  const pezzi = `${d.pezzi_qui} ${testi.pezziSu} ${d.pezzi_totali}`;
  switch (d.esito) {
    case null: return `${testi.direttoInCorso} ${pezzi}`;
    case "completo": return `${testi.direttoCompleto} ${pezzi}`;
    case "interrotto": return `${testi.direttoInterrotto} ${pezzi}`;
    case "fuori_tempo": return `${testi.direttoLento} ${pezzi}`;
    case "mai_aperto": return testi.direttoMaiAperto;
    case "nessuna_risposta": return testi.direttoSenzaRisposta;
    default: return testi.direttoNonRiuscito;
  }
};

/** Why a save failed, when the fetch straight from the sender's PC ended short: none when it did not. */
export const motivoDelNonSalvato = (d: Diretto): string | null =>
  d.esito === null || d.esito === "completo" ? null : `${testi.fileNonSalvato} ${testoDelDiretto(d).replace(/\.$/, "")}. ${testi.riprovaColPcAcceso}`;
