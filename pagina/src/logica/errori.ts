// The one place for errors: an action's failure is shown there until the next action succeeds.
import {Osservabile} from "./osservabile";

export type Spiega = (e: unknown) => Promise<string>;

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
