// A history row as the history commands give it and the message events carry it in `riga`.
import {testi} from "../testi";
import {quando} from "./tempo";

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
  // When a disappearing message goes, in ms since the epoch.
  expires_at?: number | null;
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
  // Whether this PC's user did what it tells of.
  da_me?: boolean | null;
  prima?: number | null;
  adesso?: number | null;
}

const dispositivi = (n: number) => `${n} ${n === 1 ? testi.unDispositivo : testi.piuDispositivi}`;

/**
 * The sentence of a notice, `chi` being the name of the one it tells of and `mio` whether that is
 * this PC's user; a kind of a later version still gets a sentence, never its bare kind.
 */
export const testoDiSistema = (s: Sistema, chi: string, mio = false): string => {
  const io = mio || Boolean(s.da_me);
  switch (s.kind) {
    case "nome_cambiato":
      return s.a ? `${s.da || chi} ${testi.oraSiChiama} ${s.a}` : `${chi} ${testi.haCambiatoIlNome}`;
    case "membro_uscito":
      return io ? testi.seiUscitoDalGruppo : `${chi} ${testi.uscitoDalGruppo}`;
    case "aggiunta_rifiutata":
      return `${chi} ${testi.nonAccettaLAggiunta}`;
    case "gruppo_rinominato":
      if (!s.a) return io ? testi.haiCambiatoIlNomeDelGruppo : `${chi} ${testi.haCambiatoIlNomeDelGruppo}`;
      return io ? `${testi.haiChiamatoIlGruppo} ${s.a}` : `${chi} ${testi.haChiamatoIlGruppo} ${s.a}`;
    case "schermata_fatta":
      return io ? testi.haiFattoUnaSchermata : `${chi} ${testi.haFattoUnaSchermata}`;
    case "dispositivi_cambiati":
      return `${chi} ${testi.oraUsa} ${dispositivi(s.adesso ?? 0)} (${testi.primaNeUsava} ${s.prima ?? 0})`;
    case "messaggio_non_aperto":
      return `${testi.messaggioNonAperto} ${chi}`;
    case "sfondo_comune_messo":
      return io ? testi.haiMessoLoSfondo : `${chi} ${testi.haMessoLoSfondo}`;
    case "sfondo_comune_tolto":
      return io ? testi.haiToltoLoSfondo : `${chi} ${testi.haToltoLoSfondo}`;
    case "chiave_account_ruotata":
      return `${testi.numeroDiSicurezzaCambiato} ${chi}`;
    case "cambio_chiave_non_autorizzato":
      return `${testi.chiaveCambiataSenzaPermesso} ${chi}`;
    default:
      return testi.avvisoSconosciuto;
  }
};

/** A file's size as a person reads it: bytes, then kB and MB, in the Italian way. */
export const misuraDelFile = (n: number): string => {
  if (n < 1024) return `${n} ${testi.byte}`;
  // Halves go to the even neighbour, so that a size never reads larger than it is by rounding alone.
  const pari = (x: number) => {
    const giu = Math.floor(x);
    const resto = x - giu;
    return resto > 0.5 || (resto === 0.5 && giu % 2 === 1) ? giu + 1 : giu;
  };
  if (n < 1024 * 1024) return `${pari(n / 1024)} kB`;
  return `${(pari((n / (1024 * 1024)) * 10) / 10).toFixed(1).replace(".", ",")} MB`;
};

// Rows go oldest first, by time and then by the store's id.
const prima = (a: Riga, b: Riga) => a.at_ms - b.at_ms || a.id - b.id;

/** What a row is known by: its uid, or the store's id for a notice, which has none. */
export const chiaveDellaRiga = (r: Pick<Riga, "uid" | "id">): string => (r.uid ? `u:${r.uid}` : `id:${r.id}`);

/**
 * The rows with `nuove` put in: a row already there (same key) is replaced. Rows already in order
 * are merged with the few new ones in one pass, so that a batch costs the history's length once.
 */
export const unisci = (righe: readonly Riga[], nuove: readonly Riga[]): Riga[] => {
  const perChiave = new Map<string, Riga>();
  for (const r of nuove) perChiave.set(chiaveDellaRiga(r), r);
  const tenute: Riga[] = [];
  let inOrdine = true;
  for (const r of righe) {
    if (perChiave.has(chiaveDellaRiga(r))) continue;
    if (inOrdine && tenute.length && prima(tenute[tenute.length - 1]!, r) > 0) inOrdine = false;
    tenute.push(r);
  }
  const arrivate = [...perChiave.values()].sort(prima);
  if (!inOrdine) return [...tenute, ...arrivate].sort(prima);
  const tutte = new Array<Riga>(tenute.length + arrivate.length);
  let i = 0, j = 0, k = 0;
  while (i < tenute.length && j < arrivate.length) {
    tutte[k++] = prima(tenute[i]!, arrivate[j]!) <= 0 ? tenute[i++]! : arrivate[j++]!;
  }
  while (i < tenute.length) tutte[k++] = tenute[i++]!;
  while (j < arrivate.length) tutte[k++] = arrivate[j++]!;
  return tutte;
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

/** What the mark of a disappearing message says: when it goes. */
export const testoDellaScadenza = (ms: number, adesso: number) => `${testi.sparisce} ${quando(ms, adesso)}`;
