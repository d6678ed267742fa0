// The names the window gives a chat: what the engine knows before any placeholder.
import {testi} from "../testi";

/**
 * The name a person chose for a chat, or the name it shows of itself, with "…" when the engine
 * kept it cut short: blanks are no name.
 */
export const nomeScelto = (x: {soprannome?: string | null; nome_mostrato?: string | null; nome_tagliato?: boolean}) => {
  const soprannome = (x.soprannome ?? "").trim();
  if (soprannome) return soprannome;
  const suo = (x.nome_mostrato ?? "").trim();
  return suo && x.nome_tagliato ? `${suo}…` : suo;
};

// A placeholder user name tells no more than the fingerprint.
const segnaposto = /^sconosciuto\.[0-9a-f]{20}$/;

/**
 * The short tag of a placeholder label, the one a chat shows as `impronta`: a group names every
 * member by the placeholder of her address, so this is what ties a member to a chat.
 */
export const improntaDellEtichetta = (etichetta: string) => (segnaposto.test(etichetta) ? etichetta.slice(12, 18) : "");

/** A user name worth showing beside a person's name: a placeholder is none. */
export const nomeUtenteDaMostrare = (chiave: string) => (segnaposto.test(chiave) ? "" : chiave);

export const nomeDellaChat = (chat: {soprannome?: string | null; nome_mostrato?: string | null; nome_tagliato?: boolean;
  chiave_invio?: string; impronta?: string}) =>
  nomeScelto(chat) || (chat.chiave_invio && !segnaposto.test(chat.chiave_invio) ? chat.chiave_invio : chat.impronta ?? "");

// The short form drops the joiners the whole form keeps inside emoji; nothing else tells them apart.
const senzaGiunture = (testo: string) => testo.replace(/[\u200c\u200d]/g, "");

/**
 * A group's name as the list and the title draw it: the engine's short form, with "…" when it is
 * shorter than the whole name the group carries beside it.
 */
export const nomeDelGruppo = (g: {name?: string | null; nome_intero?: string | null}) => {
  if (!g.name) return g.nome_intero || testi.gruppoSenzaNome;
  return g.nome_intero && senzaGiunture(g.nome_intero) !== g.name ? `${g.name}…` : g.name;
};
