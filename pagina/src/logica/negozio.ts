// What the main window holds: the chat and group lists, the open conversation with its history,
// the connection, and how the core's events change them in place.
import type {Comandi, Evento} from "../ponte";
import {Linea} from "./linea";
import {Osservabile} from "./osservabile";
import type {Riga} from "./righe";
import {Storia} from "./storia";

export interface Chat {
  peer: string;
  chiave_invio: string;
  nome_mostrato?: string | null;
  // The name shown is the one the person announced, cut short.
  nome_tagliato?: boolean;
  soprannome?: string | null;
  impronta: string;
  anteprima?: string | null;
  // What the last message was when it had no text.
  anteprima_allegato?: string | null;
  anteprima_vocale_ms?: number | null;
  ultimo_ms?: number | null;
  non_letti: number;
  pinned: boolean;
  archived: boolean;
  muted_until_ms?: number | null;
  blocked: boolean;
  richiesta: boolean;
  chat_bloccata: boolean;
  verified: boolean;
  // A name change not yet acknowledged on the contact's page.
  nome_precedente?: string | null;
  nome_cambiato_at_ms?: number | null;
}

export interface Membro {
  label: string;
  nome_mostrato?: string | null;
  impronta?: string | null;
  io?: boolean;
  // Whether this account may take the member out.
  rimuovi?: boolean;
}

export interface Gruppo {
  id: string;
  name?: string | null;
  nome_intero?: string | null;
  persone: number;
  richiesta?: boolean;
  chi_invita?: string | null;
  sfrattato?: boolean;
  io_amministro?: boolean;
  ha_immagine?: boolean;
  pinned?: boolean;
  muted_until_ms?: number | null;
  membri: Membro[];
  // As the core counts it: read with the list, then carried by each message's event.
  non_letti?: number;
  niente_schermate?: boolean;
  // The group's link was taken back and this account has not yet been told.
  link_ritirato?: boolean;
  // The group's last message as stored, for its line in the list.
  ultimo?: {at_ms: number; anteprima: string; mia: boolean} | null;
}

/** What the sweep of timed messages took away since it last ran. */
export interface Scaduti {
  messages: number[];
  group_messages: number[];
}

export type Aperta = {tipo: "chat"; peer: string} | {tipo: "gruppo"; id: string} | null;

const kDiMessaggio = new Set(["message_received", "message_queued", "message_accepted", "message_rejected",
  "message_edited", "message_deleted", "message_synced"]);
const kDiMessaggioDiGruppo = new Set(["group_message", "group_message_queued", "group_message_deleted"]);
const kDelleChat = new Set(["contact_added", "conversation_state_changed", "nome_cambiato", "mio_nome_arrivato",
  "richiesta_arrivata", "dispositivi_cambiati"]);
const kSoloStato = new Set(["archivio_avanzamento"]);
// What the core tells of as it writes a notice into the chat (a name, a key, the devices, a
// screenshot, a wallpaper, a message that would not open): the notice is in the history only.
const kConUnAvviso = new Set(["profilo_aggiornato", "chiave_account_ruotata", "cambio_chiave_non_autorizzato",
  "dispositivi_cambiati", "schermata_fatta", "sfondo_condiviso", "messaggio_non_aperto"]);
// A typing notice holds this long unless another renews it: the other person's program tells again
// every few seconds while they type, and one that stops telling has stopped typing.
export const kScritturaDura = 8_000;
// An archive brought in chats, groups and history at once.
const kDiArchivio = new Set(["archivio_importato", "cronologia_ricevuta"]);

const testo = (e: Evento, k: string) => (typeof e[k] === "string" ? (e[k] as string) : "");

export class Negozio extends Osservabile {
  elenco: Chat[] = [];
  gruppi: Gruppo[] = [];
  aperta: Aperta = null;
  storia: Storia | null = null;
  // Counts the changes of the open chat's message timer the core told of, by this user or the
  // other person: the timer's strip asks again at each.
  timerCambiati = 0;
  // Who is typing where, with the end of each notice's time: a chat's other person under the
  // chat's address, a group's members, by label, under the group's id.
  private scrittura = new Map<string, Map<string, ReturnType<typeof setTimeout>>>();

  constructor(private readonly c: Comandi, readonly limite = 50, readonly linea = new Linea()) {
    super();
  }

  get connesso() {
    return this.linea.connesso;
  }

  /** Whether the other person of this chat is typing: until they stop, send, or go quiet. */
  staScrivendo(peer: string) {
    return this.scrittura.has(`chat ${peer}`);
  }

  /** The labels of the group's members typing in it, in the order they began. */
  scrivonoNelGruppo(id: string) {
    return [...(this.scrittura.get(`gruppo ${id}`)?.keys() ?? [])];
  }

  // Whether what is shown changed.
  private scrive(dove: string, chi: string, attivo: boolean) {
    const qui = this.scrittura.get(dove) ?? new Map<string, ReturnType<typeof setTimeout>>();
    const prima = qui.get(chi);
    if (prima !== undefined) clearTimeout(prima);
    const finisce = () => {
      qui.delete(chi);
      if (!qui.size) this.scrittura.delete(dove);
    };
    if (!attivo) {
      finisce();
      return prima !== undefined;
    }
    qui.set(chi, setTimeout(() => {
      finisce();
      this.cambiato();
    }, kScritturaDura));
    this.scrittura.set(dove, qui);
    return prima === undefined;
  }

  // Each chat by its address and by its user name in lower case, for the list it was made of.
  private indice: {di: Chat[]; per: Map<string, Chat>; perNome: Map<string, Chat>} | null = null;

  // User names are matched as the service matches them, whatever their case.
  chatDi(peer: string) {
    if (this.indice?.di !== this.elenco) {
      const per = new Map<string, Chat>(), perNome = new Map<string, Chat>();
      for (const x of this.elenco) {
        if (!per.has(x.peer)) per.set(x.peer, x);
        const nome = x.chiave_invio.toLowerCase();
        if (!perNome.has(nome)) perNome.set(nome, x);
      }
      this.indice = {di: this.elenco, per, perNome};
    }
    const {per, perNome} = this.indice;
    const a = per.get(peer), b = perNome.get(peer.toLowerCase());
    // The first in the list of the two, as a search of it would find.
    if (!a || !b || a === b) return a ?? b;
    return this.elenco.indexOf(a) < this.elenco.indexOf(b) ? a : b;
  }
  gruppoDi(id: string) {
    return this.gruppi.find((g) => g.id === id);
  }

  async leggiElenco() {
    const dal = this.ultimoConto;
    const elenco = await this.c.qv_client_conversations<Chat[]>();
    // A count that came while the list was read stands over the list's, as a group's does.
    for (const x of elenco) {
      const tenuta = (this.chatContateAlle.get(x.peer) ?? 0) > dal ? this.chatDi(x.peer) : undefined;
      if (tenuta) x.non_letti = tenuta.non_letti;
    }
    this.elenco = elenco;
    this.cambiato();
  }
  async leggiGruppi() {
    const dal = this.ultimoConto;
    const gruppi = await this.c.qv_client_groups<Gruppo[]>();
    await Promise.all(gruppi.map(async (g) => {
      if (g.richiesta) {
        g.non_letti = 0;
        return;
      }
      g.non_letti = await this.c.qv_client_group_unread<number>({group_id: g.id});
      g.ultimo = await this.c.qv_client_group_last<Gruppo["ultimo"]>({group_id: g.id});
    }));
    // A count that came while the list was read was read by the core after the row it counts: it
    // stands over the list's, which may have been read before.
    for (const g of gruppi) {
      const tenuto = (this.contatiAlle.get(g.id) ?? 0) > dal ? this.gruppoDi(g.id) : undefined;
      if (tenuto) g.non_letti = tenuto.non_letti;
    }
    this.gruppi = gruppi;
    this.cambiato();
  }

  /** The group's messages were marked read: its line counts none unread. */
  gruppoLetto(id: string) {
    const g = this.gruppoDi(id);
    if (!g || !g.non_letti) return;
    this.contaNelGruppo(id, 0);
    this.cambiato();
  }

  /** Opens a chat or a group on its newest page. */
  async apri(aperta: Exclude<Aperta, null>) {
    this.aperta = aperta;
    const c = this.c;
    const storia = aperta.tipo === "chat"
      ? new Storia({pagina: (da, limit) => c.qv_client_messages_before<Riga[]>({peer: aperta.peer, ...da, limit})}, this.limite)
      : new Storia({pagina: (da, limit) => c.qv_client_group_messages_before<Riga[]>({group_id: aperta.id, ...da, limit})},
        this.limite);
    this.storia = storia;
    this.cambiato();
    await storia.nuove();
    return storia;
  }

  /** The chat's messages were marked read: its line counts none unread, with no list read again. */
  letta(peer: string) {
    const chat = this.chatDi(peer);
    if (!chat || chat.non_letti === 0) return;
    const copia = {...chat};
    this.contaNellaChat(copia, 0);
    this.elenco = this.elenco.map((x) => (x === chat ? copia : x));
    this.cambiato();
  }

  /** All that is unread, for the window's title and badge. */
  get nonLetti() {
    return this.elenco.reduce((n, x) => n + x.non_letti, 0) +
      this.gruppi.reduce((n, g) => n + (g.non_letti ?? 0), 0);
  }

  /** Timed messages gone: out of the history in view, and the previews read again. */
  async scaduti(s: Scaduti) {
    if (!s.messages.length && !s.group_messages.length) return;
    this.storia?.togli(this.aperta?.tipo === "gruppo" ? s.group_messages : s.messages);
    await Promise.all([s.messages.length ? this.leggiElenco() : null, s.group_messages.length ? this.leggiGruppi() : null]);
  }

  chiudi() {
    this.aperta = null;
    this.storia = null;
    this.cambiato();
  }

  private apertaLaChat(peer: string) {
    if (this.aperta?.tipo !== "chat") return false;
    if (this.aperta.peer === peer) return true;
    const aperta = this.chatDi(this.aperta.peer);
    return Boolean(aperta && aperta === this.chatDi(peer));
  }
  // When each group's and each chat's count was last set by the page, as the number of counts
  // set before it.
  private contatiAlle = new Map<string, number>();
  private chatContateAlle = new Map<string, number>();
  private ultimoConto = 0;
  private contaNelGruppo(id: string, n: number) {
    this.contatiAlle.set(id, ++this.ultimoConto);
    this.gruppi = this.gruppi.map((g) => (g.id === id ? {...g, non_letti: n} : g));
  }
  // Sets the count on the chat's new line, which the caller puts in the list.
  private contaNellaChat(copia: Chat, n: number) {
    this.chatContateAlle.set(copia.peer, ++this.ultimoConto);
    copia.non_letti = n;
  }
  private conRigheInCoda() {
    return Boolean(this.storia?.righe.some((r) => r.outgoing && (r.state === "in_coda" || r.state === "in_invio")));
  }
  private apertoIlGruppo(id: string) {
    return this.aperta?.tipo === "gruppo" && this.aperta.id === id;
  }

  // A new row of a chat moves the chat's line in the list: its preview, time and unread count. The
  // line is a new copy, kept in `mosse` until the batch ends, so that a line drawn once is redrawn
  // only when it changed.
  private rigaNellElenco(r: Riga, nuova: boolean, mosse: Map<Chat, Chat>) {
    const chat = this.chatDi(r.peer);
    if (!chat) return false;
    if (!nuova) return true;
    const copia = mosse.get(chat) ?? {...chat};
    mosse.set(chat, copia);
    copia.anteprima = r.body;
    copia.ultimo_ms = r.at_ms;
    if (!r.outgoing && !this.apertaLaChat(r.peer)) copia.non_letti += 1;
    return true;
  }

  // The line an event carries is the list's own after the change and takes the place of the one
  // held; the open chat keeps its count, as what it shows is marked read by the page.
  private voceNellElenco(v: Chat, mosse: Map<Chat, Chat>) {
    const chat = this.chatDi(v.peer);
    if (!chat) return false;
    const prima = mosse.get(chat) ?? chat;
    mosse.set(chat, this.apertaLaChat(v.peer) ? {...v, non_letti: prima.non_letti} : {...v});
    return true;
  }

  /**
   * Applies a batch of the core's events. A row carried by an event goes straight where it
   * belongs; what an event does not carry is read again, once per batch, and only for what it names.
   */
  async eventi(lista: readonly Evento[]) {
    let elenco = false, gruppi = false, storia = false, cambiato = false;
    // The rows for the open history go in together, and the chats' lines move together: once for
    // the batch. An event that reads the history's rows finds those before it already in.
    let perLaStoria: Riga[] = [];
    const mosse = new Map<Chat, Chat>();
    const inStoria = () => {
      if (perLaStoria.length) this.storia?.applica(perLaStoria);
      perLaStoria = [];
    };
    this.linea.eventi(lista);
    for (const e of lista) {
      const riga = e.riga as Riga | undefined;
      const voce = e.voce as Chat | undefined;
      if (e.type === "connected" || e.type === "disconnected") {
        cambiato = true;
      } else if (e.type === "outbox_flushed") {
        inStoria();
        // The queue emptied: its rows turned sent with no event of their own.
        if (this.conRigheInCoda()) storia = true;
      } else if (e.type === "typing") {
        if (this.scrive(`chat ${testo(e, "peer")}`, "", e.active === true)) cambiato = true;
      } else if (e.type === "group_typing") {
        if (this.scrive(`gruppo ${testo(e, "group_id")}`, testo(e, "who"), e.active === true)) cambiato = true;
      } else if (kDiMessaggio.has(e.type)) {
        const peer = riga?.peer ?? testo(e, "peer");
        // What they were typing came.
        if (e.type === "message_received" && this.scrive(`chat ${peer}`, "", false)) cambiato = true;
        const linea = voce !== undefined && this.voceNellElenco(voce, mosse);
        if (linea) cambiato = true;
        if (riga) {
          if (this.apertaLaChat(riga.peer)) perLaStoria.push(riga);
          if (!linea && !this.rigaNellElenco(riga, e.type === "message_received" || e.type === "message_queued", mosse)) {
            elenco = true;
          }
          cambiato = true;
        } else if (e.type === "message_accepted" || e.type === "message_rejected") {
          inStoria();
          // The service's answer for what holds no row in view (a receipt, a typing mark), or for a
          // queued row of the open chat that the event could not carry.
          if (this.conRigheInCoda()) storia = true;
        } else {
          // A locked chat's event carries its count as the core has it, and no more of its line.
          const chat = peer ? this.chatDi(peer) : undefined;
          if (chat && typeof e.non_letti === "number" && !this.apertaLaChat(peer)) {
            const copia = mosse.get(chat) ?? {...chat};
            mosse.set(chat, copia);
            this.contaNellaChat(copia, e.non_letti);
            cambiato = true;
          }
          // A chat the list does not know yet may be the open one under another of its names.
          if (!linea) elenco = true;
          if (!peer || !this.chatDi(peer) || this.apertaLaChat(peer)) storia = true;
        }
      } else if (kDiMessaggioDiGruppo.has(e.type)) {
        // A message carries its group's count as the core has it: the list read before it already
        // counted the message, or did not, and the count is right either way.
        const gruppo = riga?.group_id ?? testo(e, "group_id");
        if (typeof e.non_letti === "number" && !this.apertoIlGruppo(gruppo)) {
          this.contaNelGruppo(gruppo, e.non_letti);
          cambiato = true;
        }
        if (riga && riga.group_id) {
          if (this.apertoIlGruppo(riga.group_id)) perLaStoria.push(riga);
          cambiato = true;
        } else if (this.apertoIlGruppo(testo(e, "group_id"))) {
          storia = true;
        }
      } else if (e.type === "consegnato_diretto") {
        inStoria();
        if (this.apertaLaChat(testo(e, "peer"))) this.storia?.segnaConsegnato(testo(e, "uid"));
      } else if (e.type === "messages_read") {
        if (this.apertaLaChat(testo(e, "peer"))) this.storia?.segnaLetti((e.message_uids as string[]) ?? []);
      } else if (e.type === "reaction_changed" || e.type === "group_reaction") {
        const qui = e.type === "reaction_changed" ? this.apertaLaChat(testo(e, "peer")) : this.apertoIlGruppo(testo(e, "group_id"));
        if (qui) this.storia?.reagisci(testo(e, "message_uid"), testo(e, "who"), testo(e, "emoji"));
        if (riga && qui) perLaStoria.push(riga);
      } else if (e.type === "group_vote") {
        // A poll's votes are read by the poll in view, not with the group list.
        cambiato = true;
      } else if (e.type === "group_left" || e.type === "group_renamed") {
        // The core keeps the notice in the group's history: an open group reads it from there.
        if (this.apertoIlGruppo(testo(e, "group_id"))) storia = true;
        gruppi = true;
      } else if (e.type.startsWith("group_")) {
        gruppi = true;
      } else if (e.type === "timer_changed") {
        if (!this.apertaLaChat(testo(e, "peer"))) continue;
        this.timerCambiati += 1;
        cambiato = true;
      } else if (kDiArchivio.has(e.type)) {
        elenco = gruppi = storia = true;
      } else if (kConUnAvviso.has(e.type)) {
        // An open chat reads its notice where the core wrote it; the list reads the name it may bring.
        if (this.apertaLaChat(testo(e, "peer"))) storia = true;
        elenco = true;
      } else if (e.type === "conversation_state_changed" && voce && this.voceNellElenco(voce, mosse)) {
        cambiato = true;
      } else if (kDelleChat.has(e.type)) {
        elenco = true;
      } else if (!kSoloStato.has(e.type)) {
        continue;
      }
    }
    inStoria();
    if (mosse.size) this.elenco = this.elenco.map((x) => mosse.get(x) ?? x);
    if (cambiato) this.cambiato();
    await Promise.all([
      elenco ? this.leggiElenco() : null,
      gruppi ? this.leggiGruppi() : null,
      storia ? this.storia?.nuove() : null,
    ]);
  }

}
