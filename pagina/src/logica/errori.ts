// The one place for errors: an action's failure is shown there until the next action succeeds.
import {Osservabile} from "./osservabile";

export type Spiega = (e: unknown) => Promise<string>;

/** What the core gives for an error's sentence: its pieces and the two flags. */
export interface Pezzi {
  pezzi: string[];
  al_diario: boolean;
  allarme: boolean;
}

/**
 * An error's sentence: for a code about a person, the window's own, with the person as the window
 * names her (the core's piece, which the window's name replaced); for any other, the core's text
 * with the pieces it may show.
 */
export const fraseDellErrore = (code: string, detto: string, p: Pezzi, frasi: Readonly<Record<string, string>>,
  attenzione: string) => {
  const pezzi = p.al_diario ? [] : p.pezzi.filter((x) => x !== "");
  const propria = frasi[code];
  const tutto = propria && pezzi.length ? propria.replace("{}", pezzi[0]!)
    : pezzi.length ? `${detto} (${pezzi.join(", ")})` : detto;
  return p.allarme ? `${attenzione} ${tutto}` : tutto;
};

export class Errori extends Osservabile {
  testo: string | null = null;
  constructor(private readonly spiega: Spiega) {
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
  /** Runs a person's action: its failure is shown, its success clears what an earlier one showed. */
  async azione<T>(fatto: () => Promise<T>): Promise<T | undefined> {
    try {
      const v = await fatto();
      this.togli();
      return v;
    } catch (e) {
      this.mostra(await this.spiega(e));
      return undefined;
    }
  }
}
