// The names the window gives a chat: what the engine knows before any placeholder.
import {testi} from "../testi";

/** The one place a name the engine cut short is marked as cut. */
export const conPuntini = (nome: string, tagliato: boolean | undefined) => (nome && tagliato ? `${nome}…` : nome);

/** The characters a name keeps: the engine cuts a longer one, and a name field holds no more. */
export const kCaratteriDelNome = 40;

/** What a name field holds of the text typed or pasted into it: as many characters as a name keeps. */
export const entroIlNome = (testo: string) => {
  const caratteri = [...testo];
  return caratteri.length > kCaratteriDelNome ? caratteri.slice(0, kCaratteriDelNome).join("") : testo;
};

/** What the settings say of a name saved: the engine kept it as written, or what it kept. */
export const esitoDelNome = (scritto: string, tenuto: string) =>
  tenuto === scritto.trim() ? testi.nomeSalvato : `${testi.nomeSalvatoCome} ${tenuto}`;

/**
 * The name a person chose for a chat, or the name it shows of itself, with "…" when the engine
 * kept it cut short: blanks are no name.
 */
export const nomeScelto = (x: {soprannome?: string | null; nome_mostrato?: string | null; nome_tagliato?: boolean}) => {
  const soprannome = (x.soprannome ?? "").trim();
  if (soprannome) return soprannome;
  return conPuntini((x.nome_mostrato ?? "").trim(), x.nome_tagliato);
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

type DaNominare = {soprannome?: string | null; nome_mostrato?: string | null; nome_tagliato?: boolean;
  chiave_invio?: string; impronta?: string};

export const nomeDellaChat = (chat: DaNominare) =>
  nomeScelto(chat) || (chat.chiave_invio && !segnaposto.test(chat.chiave_invio) ? chat.chiave_invio : chat.impronta ?? "");

/**
 * A person's name wherever the window names her (a group's member, a search hit's sender, the one
 * an error is about): the name her chat has chosen, what the view at hand says of her, the chat's
 * other names, then the tag of her address. Her chat's contact alone says whether a name was cut.
 */
export const nomeDellaPersona = (chat: DaNominare | undefined,
  suo: {chiave: string; nome_mostrato?: string | null; impronta?: string | null}) => {
  if (chat && nomeScelto(chat)) return nomeScelto(chat);
  const detto = (suo.nome_mostrato ?? "").trim();
  if (detto) return detto;
  if (chat) return nomeDellaChat(chat);
  return nomeDellaChat({chiave_invio: suo.chiave, impronta: suo.impronta || improntaDellEtichetta(suo.chiave) || suo.chiave});
};

type GruppoDaNominare = {name?: string | null; nome_intero?: string | null;
  membri: {label: string; nome_mostrato?: string | null; impronta?: string | null}[]};

/** A group's member by her label, `chat` being her chat with this account when there is one. */
export const nomeDelMembro = (g: GruppoDaNominare | undefined, etichetta: string, chat: DaNominare | undefined) => {
  const m = g?.membri.find((x) => x.label === etichetta);
  return nomeDellaPersona(chat, {chiave: etichetta, nome_mostrato: m?.nome_mostrato, impronta: m?.impronta});
};

/**
 * Who wrote a row a search found, and the chat or group it is in where the writer's name does not
 * already say so; `chat` is the chat of the row's peer, its writer in a group.
 */
export const chiEDove = (r: {outgoing: boolean; peer: string; group_id?: string | null}, chat: DaNominare | undefined,
  g: GruppoDaNominare | undefined): {chi: string; dove: string} => {
  if (r.group_id) return {chi: r.outgoing ? testi.io : nomeDelMembro(g, r.peer, chat), dove: g ? nomeDelGruppo(g) : ""};
  const nome = chat ? nomeDellaChat(chat) : r.peer;
  return r.outgoing ? {chi: testi.io, dove: nome} : {chi: nome, dove: ""};
};

/**
 * The name of the one an error is about, from what the error gives (her address, her user name or
 * its placeholder): her chat's name, or the tag a chat without a name goes by; none when the
 * window cannot tell, and the core's piece stands.
 */
export const nomeDiChi = (detto: string, chat: DaNominare | undefined) =>
  chat ? nomeDellaChat(chat) : improntaDellEtichetta(detto) || null;

// What only this PC may be called: another device's model that says so is not its name.
const kNomiDiQuestoPc = new Set(["questo dispositivo", testi.questoPc.toLowerCase()]);

/**
 * A device's name as the account's lists show it, this PC marked: the name it was given; a device
 * still carrying the words "questo dispositivo" is this PC on this PC, and on any other device the
 * account's first one, which is where those words are the default.
 */
export const nomeDelDispositivo = (d: {id: string; nome: string; nome_come?: string; modello?: string | null; questo: boolean}) => {
  // The name a PC was given in its settings travels as its model and is what the person knows it by.
  const modello = d.modello?.trim() ?? "";
  const proprio = modello && (d.questo || !kNomiDiQuestoPc.has(modello.toLowerCase())) ? modello : "";
  if (!proprio && d.nome_come === "questo") return testi.questoPc;
  const nome = proprio || (d.nome_come === "primo" ? testi.primoDispositivo : d.nome || d.id);
  return d.questo ? `${nome} (${testi.questoDispositivo})` : nome;
};

// The short form drops the joiners the whole form keeps inside emoji; nothing else tells them apart.
const senzaGiunture = (testo: string) => testo.replace(/[\u200c\u200d]/g, "");

/**
 * A group's name as the list and the title draw it: the engine's short form, with "…" when it is
 * shorter than the whole name the group carries beside it.
 */
export const nomeDelGruppo = (g: {name?: string | null; nome_intero?: string | null}) => {
  if (!g.name) return g.nome_intero || testi.gruppoSenzaNome;
  return conPuntini(g.name, Boolean(g.nome_intero) && senzaGiunture(g.nome_intero!) !== g.name);
};
