// The one place for errors: an action's failure is shown there until the next action begins;
// what fails in the background, where nobody waits for it, goes to the application log.
import {Osservabile} from "./osservabile";

export type Spiega = (e: unknown) => Promise<string>;
// Writes one line into the application log.
export type Diario = (riga: string) => Promise<unknown>;

// The log takes what failed and the error's code, never its text, which may name a person or hold
// what they wrote.
const rigaDelDiario = (cosa: string, e: unknown): string => {
  const codice = typeof e === "object" && e !== null && "code" in e && typeof e.code === "string" && e.code ? e.code : "nessuno";
  const parola = (t: string) => t.replace(/[^\x21-\x7e]/g, "_").slice(0, 80);
  return `sottofondo=${parola(cosa)} codice=${parola(codice)}`;
};

/** What the core gives for an error's sentence: its pieces and the two flags. */
export interface Pezzi {
  pezzi: string[];
  al_diario: boolean;
  allarme: boolean;
}

/**
 * An error's sentence: for a code about a person, the window's own, with the person as the window
 * names her (the core's piece, which the window's name replaced); for a code the window words for
 * itself (an invite that does not read), its own; for any other, the core's text with the pieces
 * it may show.
 */
export const fraseDellErrore = (code: string, detto: string, p: Pezzi, frasi: Readonly<Record<string, string>>,
  attenzione: string) => {
  const pezzi = p.al_diario ? [] : p.pezzi.filter((x) => x !== "");
  const propria = frasi[code];
  const tutto = propria && !propria.includes("{}") ? propria
    : propria && pezzi.length ? propria.replace("{}", pezzi[0]!)
    : pezzi.length ? `${detto} (${pezzi.join(", ")})` : detto;
  return p.allarme ? `${attenzione} ${tutto}` : tutto;
};

export class Errori extends Osservabile {
  testo: string | null = null;
  constructor(private readonly spiega: Spiega, private readonly diario: Diario) {
    super();
  }
  mostra(testo: string) {
    this.testo = testo;
    this.cambiato();
  }
  togli() {
    if (this.testo === null) return;
    this.testo = null;
    this.cambiato();
  }
  /** Runs what no person asked for (an event, a reading): its failure is shown, its success clears nothing. */
  async segnala<T>(fatto: () => Promise<T>): Promise<T | undefined> {
    try {
      return await fatto();
    } catch (e) {
      this.mostra(await this.spiega(e));
      return undefined;
    }
  }
  /**
   * Runs what goes on in the background (a draft kept, a typing notice, a reading the window can
   * do without): a failure gives `riserva` and is logged under `cosa` (one word) with the error's code.
   */
  async sottofondo<T>(cosa: string, fatto: () => Promise<T>, riserva: T): Promise<T> {
    try {
      return await fatto();
    } catch (e) {
      // A log that cannot be written has nowhere further to go.
      await this.diario(rigaDelDiario(cosa, e)).catch(() => undefined);
      return riserva;
    }
  }
  /**
   * Runs a person's action: what an earlier one showed goes as it begins, so that it never sits over
   * a question this one asks; its failure is shown.
   */
  async azione<T>(fatto: () => Promise<T>): Promise<T | undefined> {
    this.togli();
    try {
      return await fatto();
    } catch (e) {
      this.mostra(await this.spiega(e));
      return undefined;
    }
  }
}
