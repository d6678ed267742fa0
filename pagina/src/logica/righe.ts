// A history row as the history commands give it and the message events carry it in `riga`.
import {testi} from "../testi";

export interface Allegato {
  filename: string;
  size: number;
  allegato_id?: string | null;
  media_id?: string | null;
  mime?: string | null;
}

export interface Riga {
  id: number;
  uid: string;
  peer: string;
  group_id?: string | null;
  outgoing: boolean;
  body: string;
  at_ms: number;
  state: string;
  edited?: boolean;
  deleted?: boolean;
  reply_to?: string | null;
  allegato?: Allegato | null;
  sistema?: Sistema | null;
  sondaggio?: {domanda: string; opzioni: string[]; multipla: boolean} | null;
  anteprima?: {titolo: string; descrizione: string; dominio: string; immagine?: string | null} | null;
  // A text handed to the engine whose row is not written yet: shown, never acted on.
  attesa?: boolean;
}

// A notice the history keeps beside the messages.
export interface Sistema {
  kind: string;
  da?: string | null;
  a?: string | null;
}

/** The text of a notice, `chi` being the name of the one it tells of; none for a kind it does not know. */
export const testoDiSistema = (s: Sistema, chi: string): string | null => {
  switch (s.kind) {
    case "nome_cambiato":
      return s.a ? `${s.da || chi} ${testi.oraSiChiama} ${s.a}` : null;
    case "membro_uscito":
      return `${chi} ${testi.uscitoDalGruppo}`;
    case "aggiunta_rifiutata":
      return `${chi} ${testi.nonAccettaLAggiunta}`;
    case "gruppo_rinominato":
      return s.a ? `${chi} ${testi.haChiamatoIlGruppo} ${s.a}` : null;
    default:
      return null;
  }
};

// Rows go oldest first, by time and then by the store's id.
const prima = (a: Riga, b: Riga) => a.at_ms - b.at_ms || a.id - b.id;

/** The rows with `nuove` put in: a row already there (same uid) is replaced. */
export const unisci = (righe: readonly Riga[], nuove: readonly Riga[]): Riga[] => {
  const perUid = new Map(righe.map((r) => [r.uid, r]));
  for (const r of nuove) perUid.set(r.uid, r);
  return [...perUid.values()].sort(prima);
};

/** Where the page before the oldest row starts; the newest page starts at 0, 0. */
export const cursore = (righe: readonly Riga[]) =>
  righe.length ? {before_at_ms: righe[0].at_ms, before_id: righe[0].id} : {before_at_ms: 0, before_id: 0};

export type Marca = "in_coda" | "inviato" | "consegnato" | "letto" | "non_inviato" | null;

/**
 * The true state of an outgoing row: read once a read mark names it, failed when the engine
 * gave up or a send this run did not start was cut off when the program stopped, delivered once
 * the service has answered that it holds every copy.
 */
export const marca = (r: Riga, letti: ReadonlySet<string>, avviatoAlle: number): Marca => {
  if (!r.outgoing || r.deleted) return null;
  if (r.state === "non_inviato") return "non_inviato";
  if (r.state === "in_invio" && r.at_ms < avviatoAlle) return "non_inviato";
  if (letti.has(r.uid)) return "letto";
  if (r.state === "in_coda" || r.state === "in_invio") return "in_coda";
  if (r.state === "consegnato") return "consegnato";
  return "inviato";
};
