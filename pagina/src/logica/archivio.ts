// The account's archive from the settings: one export or import at a time, the bar moved by the
// engine's progress only while its command runs, the passphrase field read once and emptied. The
// values the bar was given stay until the next command, for whoever checks what it showed: the
// drawing may fold several into one when progress comes faster than frames.
import type {Comandi} from "../ponte";
import {Osservabile} from "./osservabile";

export interface Avanzamento {
  fatti: number;
  totale: number;
}
export interface ArchivioScritto {
  allegati: number;
  // What the archive leaves out, in a sentence.
  non_portato?: string;
}
export interface ArchivioImportato {
  messaggi: number;
  messaggi_di_gruppo: number;
  // What the archive could not bring, in a sentence.
  non_portato?: string;
}

export class Archivio extends Osservabile {
  // Null while no command runs: the bar is hidden.
  avanzamento: Avanzamento | null = null;
  // "fatti/totale" as the bar was given them during the last command, each change once.
  valori: string[] = [];
  // The imports done: what the settings show of the account (its photo, its privacy, its
  // devices) may have come with one, and is read again.
  importati = 0;
  constructor(private readonly c: Comandi) {
    super();
  }
  /** The engine's progress; what comes after the command answered would show a finished bar again. */
  progresso(fatti: number, totale: number) {
    if (!this.avanzamento || !(totale > 0)) return;
    this.metti({fatti: Math.min(Math.max(fatti, 0), totale), totale});
  }
  /** Null when the dialog closed without a file, or another archive is still under way. */
  esporta(scopo: string, passphrase: string): Promise<ArchivioScritto | null> {
    return this.conLaBarra(() => this.c.desktop_esporta_archivio<ArchivioScritto | null>({scopo, passphrase: passphrase || null}));
  }
  importa(passphrase: string): Promise<ArchivioImportato | null> {
    return this.conLaBarra(async () => {
      const fatto = await this.c.desktop_importa_archivio<ArchivioImportato | null>({passphrase: passphrase || null});
      if (fatto) this.importati++;
      return fatto;
    });
  }
  private async conLaBarra<T>(lavoro: () => Promise<T | null>): Promise<T | null> {
    if (this.avanzamento) return null;
    this.valori = [];
    this.metti({fatti: 0, totale: 1});
    try {
      return await lavoro();
    } finally {
      this.avanzamento = null;
      this.cambiato();
    }
  }
  private metti(avanzamento: Avanzamento) {
    this.avanzamento = avanzamento;
    const valore = `${avanzamento.fatti}/${avanzamento.totale}`;
    if (this.valori.at(-1) !== valore) this.valori.push(valore);
    this.cambiato();
  }
}
