// The chat's message-timer marks: the small clock by the name and, once per change, the strip
// that says the timer was set, turned off or confirmed; their sentences come from the texts' table.
import {testi} from "../testi";

export interface Durata {
  quanti: number;
  unita: "minuti" | "ore" | "giorni";
}

export interface VistaFascia {
  orologino: Durata | null;
  fascia: {genere: string; frase: string; durata: Durata | null} | null;
  scade_ms: number | null;
}

const kUnita: Record<Durata["unita"], [string, string]> = {
  minuti: [testi.minuto, testi.minuti], ore: [testi.ora, testi.ore], giorni: [testi.giorno, testi.giorni],
};

export const comeDurata = (d: Durata) => `${d.quanti} ${kUnita[d.unita][d.quanti === 1 ? 0 : 1]}`;

const kFrasi: Record<string, string> = {
  scadenza_avviso: testi.scadenzaAvviso, scadenza_gruppo_avviso: testi.scadenzaGruppoAvviso,
  scadenza_spenta: testi.scadenzaSpenta, scadenza_gruppo_spenta: testi.scadenzaGruppoSpenta,
  scadenza_accesa: testi.scadenzaAccesa, scadenza_gruppo_accesa: testi.scadenzaGruppoAccesa,
};

/** The strip's sentence, with its duration when the timer is on; null when there is no strip. */
export const fraseDellaFascia = (v: VistaFascia): string | null => {
  if (!v.fascia) return null;
  const frase = kFrasi[v.fascia.frase] ?? v.fascia.frase;
  return v.fascia.durata ? `${frase} ${comeDurata(v.fascia.durata)}.` : frase;
};
