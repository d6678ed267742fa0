// What the line under "Aggiungi persone" says once the engine answered with the group, and again
// when someone chosen answers from her own device that she will not be in it.
import {testi} from "../testi";

export interface Scelto {
  chiave: string;
  nome: string;
}

/**
 * Person by person, from the group the add answered with and the refusals known so far: a person
 * asked for and not among its members was not added, whatever the engine failed to say about
 * her; one who refused was not added either, though the answer counted her in.
 */
export const esitoDellAggiunta = (scelti: readonly Scelto[], membri: readonly {label: string}[],
  rifiutati: ReadonlySet<string> = new Set()): string => {
  const dentro = new Set(membri.map((m) => m.label).filter((m) => !rifiutati.has(m)));
  const fuori = scelti.filter((s) => !dentro.has(s.chiave));
  if (!fuori.length) return testi.personeAggiunte;
  const aggiunti = scelti.filter((s) => dentro.has(s.chiave)).map((s) => s.nome);
  const righe = aggiunti.length ? [`${testi.aggiuntiAlGruppo} ${aggiunti.join(", ")}.`] : [];
  for (const s of fuori) {
    righe.push(`${s.nome} ${rifiutati.has(s.chiave) ? testi.nonAggiuntoPerRifiuto : testi.nonAggiuntoAlGruppo}`);
  }
  return righe.join(" ");
};

/**
 * The last add made from a group's panel. A refusal travels from the added person's device and
 * may come before the add has answered or long after: both orders give the same line.
 */
export class UltimaAggiunta {
  private gruppo = "";
  private scelti: readonly Scelto[] = [];
  private membri: readonly {label: string}[] | null = null;
  private readonly rifiutati = new Set<string>();

  inizia(gruppo: string, scelti: readonly Scelto[]) {
    this.gruppo = gruppo;
    this.scelti = scelti;
    this.membri = null;
    this.rifiutati.clear();
  }

  /** The line for the group the add answered with. */
  risposta(membri: readonly {label: string}[]): string {
    this.membri = membri;
    return esitoDellAggiunta(this.scelti, membri, this.rifiutati);
  }

  /** The line again when the one who refused was chosen in the last add, once it has answered. */
  rifiuto(gruppo: string, chi: string): string | null {
    if (gruppo !== this.gruppo || !this.scelti.some((s) => s.chiave === chi)) return null;
    this.rifiutati.add(chi);
    return this.membri ? esitoDellAggiunta(this.scelti, this.membri, this.rifiutati) : null;
  }
}
