// The account's archive from the settings: one export or import at a time, the bar moved by the
// engine's progress only while its command runs, the passphrase field read once and emptied. The
// values the bar was drawn with stay until the next command, for whoever checks what it showed.
import type {Comandi} from "../ponte";
import {Osservabile} from "./osservabile";

export interface Avanzamento {
  fatti: number;
  totale: number;
}
export interface ArchivioScritto {
  allegati: number;
}
export interface ArchivioImportato {
  messaggi: number;
  messaggi_di_gruppo: number;
}

export class Archivio extends Osservabile {
  // Null while no command runs: the bar is hidden.
  avanzamento: Avanzamento | null = null;
  // "fatti/totale" as the bar was drawn during the last command, each change once.
  mostrati: string[] = [];
  constructor(private readonly c: Comandi) {
    super();
  }
  /** The engine's progress; what comes after the command answered would show a finished bar again. */
  progresso(fatti: number, totale: number) {
    if (!this.avanzamento || !(totale > 0)) return;
    this.avanzamento = {fatti: Math.min(Math.max(fatti, 0), totale), totale};
    this.cambiato();
  }
  /** Null when the dialog closed without a file, or another archive is still under way. */
  esporta(scopo: string, passphrase: string): Promise<ArchivioScritto | null> {
    return this.conLaBarra(() => this.c.desktop_esporta_archivio<ArchivioScritto | null>({scopo, passphrase: passphrase || null}));
  }
  /** The bar was drawn with these values; kept only while a command runs. */
  mostrato(fatti: number, totale: number) {
    const valore = `${fatti}/${totale}`;
    if (this.avanzamento && this.mostrati.at(-1) !== valore) this.mostrati.push(valore);
  }
  importa(passphrase: string): Promise<ArchivioImportato | null> {
    return this.conLaBarra(() => this.c.desktop_importa_archivio<ArchivioImportato | null>({passphrase: passphrase || null}));
  }
  private async conLaBarra<T>(lavoro: () => Promise<T | null>): Promise<T | null> {
    if (this.avanzamento) return null;
    this.avanzamento = {fatti: 0, totale: 1};
    this.mostrati = [];
    this.cambiato();
    try {
      return await lavoro();
    } finally {
      this.avanzamento = null;
      this.cambiato();
    }
  }
}
