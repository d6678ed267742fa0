// What the line under "Aggiungi persone" says once the engine answered with the group, and again
// when someone chosen answers from her own device that she will not be in it.
import {testi} from "../testi";
import {improntaDellEtichetta} from "./nomi";

export interface Scelto {
  chiave: string;
  // The tag of the chat's address, which the group's label of that person carries.
  impronta: string;
  nome: string;
}

interface Membro {
  label: string;
  impronta?: string | null;
}

/** Whether a group's member is the person chosen: by the chat's key, or by her address's tag. */
export const eLaPersona = (s: Scelto, m: Membro) =>
  m.label === s.chiave || Boolean(s.impronta) && (m.impronta ?? improntaDellEtichetta(m.label)) === s.impronta;

/**
 * Person by person, from the group the add answered with and the refusals known so far: a person
 * asked for and not among its members was not added, whatever the engine failed to say about
 * her; one who refused was not added either, though the answer counted her in.
 */
export const esitoDellAggiunta = (scelti: readonly Scelto[], membri: readonly Membro[],
  rifiutati: ReadonlySet<Scelto> = new Set()): string => {
  const dentro = (s: Scelto) => !rifiutati.has(s) && membri.some((m) => eLaPersona(s, m));
  const fuori = scelti.filter((s) => !dentro(s));
  if (!fuori.length) return testi.personeAggiunte;
  const aggiunti = scelti.filter(dentro).map((s) => s.nome);
  const righe = aggiunti.length ? [`${testi.aggiuntiAlGruppo} ${aggiunti.join(", ")}.`] : [];
  for (const s of fuori) righe.push(`${s.nome} ${rifiutati.has(s) ? testi.nonAggiuntoPerRifiuto : testi.nonAggiuntoAlGruppo}`);
  return righe.join(" ");
};

/**
 * The last add made from a group's panel. A refusal travels from the added person's device and
 * may come before the add has answered or long after: both orders give the same line.
 */
export class UltimaAggiunta {
  private gruppo = "";
  private scelti: readonly Scelto[] = [];
  private membri: readonly Membro[] | null = null;
  private readonly rifiutati = new Set<Scelto>();

  inizia(gruppo: string, scelti: readonly Scelto[]) {
    this.gruppo = gruppo;
    this.scelti = scelti;
    this.membri = null;
    this.rifiutati.clear();
  }

  /** The line for the group the add answered with. */
  risposta(membri: readonly Membro[]): string {
    this.membri = membri;
    return esitoDellAggiunta(this.scelti, membri, this.rifiutati);
  }

  /** The line again when the one who refused, by her label, was chosen in the last add, once it has answered. */
  rifiuto(gruppo: string, etichetta: string): string | null {
    const s = gruppo === this.gruppo ? this.scelti.find((x) => eLaPersona(x, {label: etichetta})) : undefined;
    if (!s) return null;
    this.rifiutati.add(s);
    return this.membri ? esitoDellAggiunta(this.scelti, this.membri, this.rifiutati) : null;
  }
}
