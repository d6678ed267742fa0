// The link card of the message being written: asked for once typing pauses on a text with a
// link, dropped when the text no longer has one, and never replaced by an answer for older text.
import type {Comandi} from "../ponte";
import {Osservabile} from "./osservabile";

export interface Scheda {
  biglietto: string;
  titolo: string;
  descrizione: string;
  dominio: string;
  con_immagine: boolean;
}

// Only a text that may hold a link is worth asking about; the core says whether it does.
const kForseUnLink = /(https?:\/\/|www\.)\S/i;

export class Anteprima extends Osservabile {
  scheda: Scheda | null = null;
  private giro = 0;
  private attesa: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly c: Comandi, readonly pausaMs = 600) {
    super();
  }

  /** The text changed: a card is asked for after the pause, or the card goes at once. */
  testo(dest: string, testo: string) {
    const giro = ++this.giro;
    if (this.attesa) clearTimeout(this.attesa);
    this.attesa = null;
    if (!dest || !kForseUnLink.test(testo)) {
      this.metti(null);
      return Promise.resolve();
    }
    return new Promise<void>((fatto, rotto) => {
      this.attesa = setTimeout(() => {
        this.attesa = null;
        this.c.qv_client_anteprima_link<Scheda | null>({peer: dest, testo})
          .then((s) => { if (giro === this.giro) this.metti(s); })
          .then(fatto, rotto);
      }, this.pausaMs);
    });
  }

  /** The card taken away by hand: the core remembers it for that link. */
  async togli() {
    const s = this.scheda;
    this.giro++;
    this.metti(null);
    if (s) await this.c.desktop_anteprima_scarta({biglietto: s.biglietto, tolta: true});
  }

  /** The card goes with the message just sent, or with the chat left. */
  lascia() {
    this.giro++;
    if (this.attesa) clearTimeout(this.attesa);
    this.attesa = null;
    this.metti(null);
  }

  private metti(s: Scheda | null) {
    if (s === null && this.scheda === null) return;
    this.scheda = s;
    this.cambiato();
  }
}
