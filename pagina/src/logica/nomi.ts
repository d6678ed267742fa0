// The names the window gives a chat: what the engine knows before any placeholder.
import {testi} from "../testi";

/** The name a person chose for a chat, or the name it shows of itself: blanks are no name. */
export const nomeScelto = (x: {soprannome?: string | null; nome_mostrato?: string | null}) =>
  [x.soprannome, x.nome_mostrato].map((n) => (n ?? "").trim()).find((n) => n) ?? "";

// A placeholder user name tells no more than the fingerprint.
const segnaposto = /^sconosciuto\.[0-9a-f]{20}$/;

/** A user name worth showing beside a person's name: a placeholder is none. */
export const nomeUtenteDaMostrare = (chiave: string) => (segnaposto.test(chiave) ? "" : chiave);

export const nomeDellaChat = (chat: {soprannome?: string | null; nome_mostrato?: string | null; chiave_invio?: string;
  impronta?: string}) =>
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
