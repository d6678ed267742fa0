// The open chat's wallpaper as the engine keeps it: read when the chat opens, changed when the
// person chooses another.
import type {Comandi} from "../ponte";
import {Osservabile} from "./osservabile";

export interface DatiSfondo {
  tipo: string;
  tinta?: number | null;
  // The photo's handle in the window's media scheme.
  id?: string | null;
}

export class Sfondi extends Osservabile {
  di = "";
  attuale: DatiSfondo | null = null;
  // The commands are answered in any order: only the answer to the latest asking is shown, so a
  // read that started before a choice never puts the older wallpaper back.
  private ultima = 0;
  constructor(private readonly c: Comandi) {
    super();
  }
  private mettiSe(chi: string, domanda: number, s: DatiSfondo) {
    // An answer for a chat no longer open, or to an asking since overtaken, is dropped.
    if (chi !== this.di || domanda !== this.ultima) return;
    this.attuale = s;
    this.cambiato();
  }
  async leggi(chi: string) {
    this.di = chi;
    this.attuale = null;
    this.cambiato();
    const domanda = ++this.ultima;
    this.mettiSe(chi, domanda, await this.c.qv_client_wallpaper<DatiSfondo>({chi}));
  }
  async scegli(chi: string, tipo: string, tinta: number | null) {
    const domanda = ++this.ultima;
    this.mettiSe(chi, domanda, await this.c.qv_client_set_wallpaper<DatiSfondo>({chi, tipo, tinta}));
  }
}
