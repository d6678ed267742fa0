// The store found damaged while the window runs, by a command's answer or the core's event: from
// then on the window shows what the open shows for a damaged store, and asks nothing more of it.
import {Osservabile} from "./osservabile";

export const kMagazzinoGuasto = "magazzino_guasto";

export class MagazzinoGuasto extends Osservabile {
  /** The first failure that met the damage; none while the store is sound. */
  errore: Error | null = null;
  segna(errore: Error) {
    if (this.errore) return;
    this.errore = errore;
    this.cambiato();
  }
}

export const magazzinoGuasto = new MagazzinoGuasto();
