// The bridge the shell puts on the window, and the command client over it: every command answers
// {"ok": value} or an error object, which becomes an ErroreComando; one that found the store
// damaged marks it so for the whole window.
import {creaComandi, type Comandi} from "@comandi";
import {kMagazzinoGuasto, magazzinoGuasto} from "./logica/guasto";
import {argomentiIntegri} from "./logica/testo_integro";

interface Ponte {
  invoca(nome: string, argomenti: object): Promise<unknown>;
  // The shell waits for what a listener of the window's farewell returns.
  ascolta(evento: string, fatto: (dati: Evento[]) => unknown): Promise<unknown>;
}
declare global {
  interface Window {
    morvane: Ponte;
  }
}

export type Evento = {type: string; riga?: Record<string, unknown>} & Record<string, unknown>;

export class ErroreComando extends Error {
  constructor(messaggio: string, readonly code: string, readonly dettagli: string[]) {
    super(messaggio);
  }
}

export const risposta = (r: unknown): unknown => {
  if (r !== null && typeof r === "object" && "ok" in r) return (r as {ok: unknown}).ok;
  const e = (r ?? {}) as {error?: string; code?: string; dettagli?: string[]};
  const errore = new ErroreComando(e.error ?? String(r), e.code ?? "", e.dettagli ?? []);
  if (errore.code === kMagazzinoGuasto) magazzinoGuasto.segna(errore);
  throw errore;
};

export type {Comandi};
// Every text a call carries, drafts, sends and names alike, reaches the core well-formed.
export const comandiSu = (invoca: (nome: string, a: object) => Promise<unknown>): Comandi =>
  creaComandi(async (nome, a) => risposta(await invoca(nome, argomentiIntegri(a))));

export const c: Comandi = comandiSu((nome, a) => window.morvane.invoca(nome, a));
export const ascolta = (fatto: (eventi: Evento[]) => void) => window.morvane.ascolta("nucleo-eventi", fatto);

// What must reach the engine before the program closes; the window waits for all of it, within a bound.
const primaDellaChiusura = new Set<() => Promise<unknown>>();
let congedoAscoltato = false;

/** `fatto` runs as the window closes, which waits for its promise; gives the way to take it back. */
export const primaDiChiudere = (fatto: () => Promise<unknown>) => {
  if (!congedoAscoltato) {
    congedoAscoltato = true;
    void window.morvane.ascolta("congedo", () => Promise.allSettled([...primaDellaChiusura].map((f) => f())));
  }
  primaDellaChiusura.add(fatto);
  return () => void primaDellaChiusura.delete(fatto);
};
