// The core's events gathered into one batch per turn of the page: those that come before the next
// frame, or while the last batch is still being applied, are applied together, so that a burst is
// drawn, read and marked once per frame rather than once per event.
import type {Evento} from "../ponte";

// Calls `fatto` once, on the page's next turn.
export type Turno = (fatto: () => void) => void;

// Whichever comes first: the next frame, or a short wait for a hidden window, which draws no frames.
const kProssimoFotogramma: Turno = (fatto) => {
  let fatta = false;
  const una = () => {
    if (fatta) return;
    fatta = true;
    fatto();
  };
  requestAnimationFrame(una);
  setTimeout(una, 100);
};

export class Raccolta {
  private attesa: Evento[] = [];
  private programmata = false;
  private inCorso = false;

  constructor(private readonly applica: (eventi: Evento[]) => Promise<void>, private readonly turno: Turno = kProssimoFotogramma) {}

  metti(eventi: readonly Evento[]) {
    for (const e of eventi) this.attesa.push(e);
    this.programma();
  }

  private programma() {
    if (this.programmata || this.inCorso || !this.attesa.length) return;
    this.programmata = true;
    this.turno(() => void this.svuota());
  }

  private async svuota() {
    this.programmata = false;
    const lotto = this.attesa;
    this.attesa = [];
    this.inCorso = true;
    try {
      await this.applica(lotto);
    } finally {
      this.inCorso = false;
      this.programma();
    }
  }
}
