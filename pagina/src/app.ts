// The window's single state: the store over the real bridge, the errors' place, the open panel.
import {useEffect, useReducer} from "preact/hooks";
import {c, ErroreComando} from "./ponte";
import {Archivio} from "./logica/archivio";
import {Errori, fraseDellErrore, type Pezzi} from "./logica/errori";
import {Liste} from "./logica/liste";
import {Negozio} from "./logica/negozio";
import {nomeDiChi} from "./logica/nomi";
import {Osservabile} from "./logica/osservabile";
import {testi} from "./testi";

/**
 * The sentence for an error, with the pieces its code may show; those kept for the log stay out.
 * The person an error is about is named as her chat is, when the window has her chat.
 */
export const spiega = async (e: unknown): Promise<string> => {
  const detto = e instanceof Error ? e.message : String(e);
  if (!(e instanceof ErroreComando) || !e.code) return detto;
  try {
    const chi = e.dettagli[0] ? nomeDiChi(e.dettagli[0], negozio.chatDi(e.dettagli[0])) : null;
    const frase = await c.desktop_frase_dell_errore<Pezzi | null>(
      {code: e.code, dettagli: e.dettagli, chi, sconosciuto: testi.sconosciuto});
    return frase ? fraseDellErrore(e.code, detto, frase, testi.frasiDegliErrori, testi.attenzione) : detto;
  } catch (_) {
    return detto;
  }
};

export const errori = new Errori(spiega, (riga) => c.desktop_diario({riga}));
export const negozio = new Negozio(c);
export const liste = new Liste(c);
export const archivio = new Archivio(c);

export type NomePannello = "" | "pannello-invito" | "pannello-incolla" | "pannello-impostazioni" | "conversazione" |
  "pannello-nuovo-gruppo" | "gruppo" | "pannello-contatto" | "pannello-chiamate";

class Pannello extends Osservabile {
  aperto: NomePannello = "";
  apri(p: NomePannello) {
    this.aperto = p;
    this.cambiato();
  }
}
export const pannello = new Pannello();

/** Draws the component again whenever one of these changes. */
export const usa = (...cose: (Osservabile | null | undefined)[]) => {
  const [, ridisegna] = useReducer((n: number, _: void) => n + 1, 0);
  useEffect(() => {
    const via = cose.map((o) => o?.ascolta(() => ridisegna()));
    // What changed between the first drawing and this subscription is drawn now.
    ridisegna();
    return () => via.forEach((v) => v?.());
  }, cose);
};

/** A handler whose failure goes to the errors' place and whose success clears it. */
export const azione = (fatto: () => Promise<unknown>) => (ev?: Event) => {
  ev?.preventDefault();
  void errori.azione(fatto);
};

export {nomeDelDispositivo, nomeDelGruppo, nomeDellaChat, nomeUtenteDaMostrare} from "./logica/nomi";

export interface EsitoPassphrase {
  esito: string;
  attesa_s?: number;
  minimo?: number;
}
export const esitoPassphrase = (e: EsitoPassphrase): string => {
  switch (e.esito) {
    case "sbagliata":
      return e.attesa_s ? `${testi.passphraseSbagliata} ${testi.passphraseAttendi} ${e.attesa_s} ${testi.secondi}.`
        : testi.passphraseSbagliata;
    case "attendi": return `${testi.passphraseAttendi} ${e.attesa_s} ${testi.secondi}.`;
    case "corta": return `${testi.passphraseCorta} ${e.minimo} ${testi.caratteri}.`;
    case "fatto": return testi.passphraseImpostata;
    case "senza": return testi.passphraseTolta;
    default: return e.esito;
  }
};
