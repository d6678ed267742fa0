// The store found damaged, by a command's answer or the core's event: once the chats are shown,
// the window shows from then on what the open shows for a damaged store, and asks for no session.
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
  /** For a store that opened since: what a step before it met belonged to the store it replaced. */
  dimentica() {
    this.errore = null;
  }
}

export const magazzinoGuasto = new MagazzinoGuasto();
