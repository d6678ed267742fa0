// What the line under "Aggiungi persone" says once the engine answered with the group.
import {testi} from "../testi";

export interface Scelto {
  chiave: string;
  nome: string;
}

/**
 * Person by person, from the group the add answered with: a person asked for and not among its
 * members was not added, whatever the engine failed to say about her.
 */
export const esitoDellAggiunta = (scelti: readonly Scelto[], membri: readonly {label: string}[]): string => {
  const dentro = new Set(membri.map((m) => m.label));
  const fuori = scelti.filter((s) => !dentro.has(s.chiave));
  if (!fuori.length) return testi.personeAggiunte;
  const aggiunti = scelti.filter((s) => dentro.has(s.chiave)).map((s) => s.nome);
  const righe = aggiunti.length ? [`${testi.aggiuntiAlGruppo} ${aggiunti.join(", ")}.`] : [];
  for (const s of fuori) righe.push(`${s.nome} ${testi.nonAggiuntoAlGruppo}`);
  return righe.join(" ");
};
