// One conversation's history as the window holds it: the newest page first, older pages put in
// before it as the reader scrolls up, rows from the events put in or replaced where they belong.
import {Osservabile} from "./osservabile";
import {chiaveDellaRiga, cursore, unisci, type Riga} from "./righe";

export interface Fonte {
  pagina(da: {before_at_ms: number; before_id: number}, limite: number): Promise<Riga[]>;
}

export interface Reazione {
  message_uid: string;
  chi: string;
  emoji: string;
}

// The pages read while going back to a row a search found: its chat may hold thousands before it.
const kPaginaVersoLaRiga = 500;

interface Attesa {
  n: number;
  body: string;
  at_ms: number;
}

export class Storia extends Osservabile {
  righe: Riga[] = [];
  finita = false;
  letti = new Set<string>();
  // Emoji by message uid, then by who reacted.
  reazioni = new Map<string, Map<string, string>>();
  // The row a search hit opened the history at, drawn marked; `giroDellaMira` counts each time
  // the view is to be brought to it.
  mira: string | null = null;
  giroDellaMira = 0;
  // While going back to that row the view is still at the bottom, and must not drop what it read.
  private versoLaRiga = false;
  private inCorso: Promise<void> | null = null;
  // Each row put in by an event, by its key, with the count of such rows when it came: a page read while it
  // came was read before it, and its older copy of that row must not replace it.
  private daEventi = new Map<string, number>();
  private eventiApplicati = 0;
  // A group's texts handed to the engine whose rows it has not written yet: a group send waits
  // for the one before it, and the text must not vanish meanwhile.
  private attese: readonly Attesa[] = [];
  private prossimaAttesa = 0;
  private ultimeMostrate: {righe: Riga[]; attese: readonly Attesa[]; valore: Riga[]} | null = null;

  constructor(private readonly fonte: Fonte, readonly limite = 50) {
    super();
  }

  /** The newest page: put in with what is held, so the older pages read so far stay. */
  async nuove() {
    const inizio = this.eventiApplicati;
    const p = await this.fonte.pagina({before_at_ms: 0, before_id: 0}, this.limite);
    if (!this.righe.length) this.finita = p.length < this.limite;
    this.righe = unisci(this.righe, this.senzaIPassati(p, inizio));
    this.cambiato();
  }

  /** The page before the oldest row held; one reading at a time, none once the first row is in. */
  piuVecchie(quante = this.limite): Promise<void> {
    if (this.finita) return Promise.resolve();
    if (this.inCorso) return this.inCorso;
    this.inCorso = (async () => {
      try {
        const inizio = this.eventiApplicati;
        const p = await this.fonte.pagina(cursore(this.righe), quante);
        this.finita = p.length < quante;
        this.righe = unisci(this.righe, this.senzaIPassati(p, inizio));
        this.cambiato();
      } finally {
        this.inCorso = null;
      }
    })();
    return this.inCorso;
  }

  /**
   * The history brought to a row a search found: paged back from what is held until the row is in,
   * so that what is held stays one run down to the newest row, and the row marked for the view to
   * bring to it. A row no page holds (gone since, or never shown) leaves the history at its start.
   */
  async vaiA(uid: string) {
    this.versoLaRiga = true;
    try {
      while (!this.righe.some((r) => r.uid === uid) && !this.finita) await this.piuVecchie(kPaginaVersoLaRiga);
    } finally {
      this.versoLaRiga = false;
    }
    this.mira = uid;
    this.giroDellaMira++;
    this.cambiato();
  }

  /** For a reader at the bottom: only the newest `quante` rows are held, the older ones paged in again
   * as the reader scrolls up, so that a chat that keeps receiving holds what is near the view. */
  tieniLeUltime(quante: number) {
    if (this.righe.length <= quante || this.inCorso || this.versoLaRiga) return;
    const via = this.righe.length - quante;
    for (let i = 0; i < via; i++) this.daEventi.delete(chiaveDellaRiga(this.righe[i]!));
    this.righe = this.righe.slice(via);
    this.finita = false;
    this.cambiato();
  }

  /** Rows from events, put in together and told once. */
  applica(righe: readonly Riga[]) {
    if (!righe.length) return;
    for (const riga of righe) this.daEventi.set(chiaveDellaRiga(riga), ++this.eventiApplicati);
    this.righe = unisci(this.righe, righe);
    // The row of a text still waiting takes its place.
    for (const riga of righe) {
      if (!riga.outgoing) continue;
      const i = this.attese.findIndex((a) => a.body === riga.body);
      if (i >= 0) this.attese = this.attese.filter((_, j) => j !== i);
    }
    this.cambiato();
  }

  /** A text given to the engine: shown as queued until its row comes or the hand given back is called. */
  attendi(body: string, at_ms: number): () => void {
    const n = ++this.prossimaAttesa;
    this.attese = [...this.attese, {n, body, at_ms}];
    this.cambiato();
    return () => {
      if (!this.attese.some((a) => a.n === n)) return;
      this.attese = this.attese.filter((a) => a.n !== n);
      this.cambiato();
    };
  }

  /** The rows and, after them, the texts still waiting for theirs: the same list until either changes. */
  get mostrate(): Riga[] {
    const m = this.ultimeMostrate;
    if (m?.righe === this.righe && m.attese === this.attese) return m.valore;
    const attese = this.attese.map((a): Riga => ({id: 0, uid: `attesa-${a.n}`, peer: "", outgoing: true, body: a.body,
      at_ms: a.at_ms, state: "in_coda", attesa: true}));
    const valore = attese.length ? [...this.righe, ...attese] : this.righe;
    this.ultimeMostrate = {righe: this.righe, attese: this.attese, valore};
    return valore;
  }

  /** The page's rows but those that an event put in after the page was asked for. */
  private senzaIPassati(pagina: readonly Riga[], inizio: number): Riga[] {
    return pagina.filter((r) => (this.daEventi.get(chiaveDellaRiga(r)) ?? 0) <= inizio);
  }

  /** A message of ours that the peer's device took over a direct channel; a later state stays. */
  segnaConsegnato(uid: string) {
    const prima = ["in_coda", "in_invio", "inviato"];
    const i = this.righe.findIndex((r) => r.uid === uid && r.outgoing && prima.includes(r.state));
    if (i < 0) return;
    this.righe = this.righe.map((r, j) => (j === i ? {...r, state: "consegnato"} : r));
    this.cambiato();
  }

  /** Rows gone from the store: those whose time ran out, as the sweep names them, or deleted here. */
  togli(ids: readonly number[]) {
    if (!ids.length) return;
    const via = new Set(ids);
    const prima = this.righe.length;
    this.righe = this.righe.filter((r) => !via.has(r.id));
    if (this.righe.length !== prima) this.cambiato();
  }

  segnaLetti(uids: readonly string[]) {
    for (const u of uids) this.letti.add(u);
    this.cambiato();
  }

  /** The reactions as the reactions commands list them, each under who reacted, as the events name them. */
  reazioniLette(lista: readonly Reazione[]) {
    for (const r of lista) this.reagisci(r.message_uid, r.chi, r.emoji);
  }

  /** Our own reaction drawn at once: the same emoji again takes it back. Gives what to send and
   * the hand that puts the earlier one back when the send fails. */
  miaReazione(uid: string, io: string, emoji: string): {invia: string; indietro: () => void} {
    const prima = this.reazioni.get(uid)?.get(io) ?? "";
    const invia = prima === emoji ? "" : emoji;
    this.reagisci(uid, io, invia);
    return {invia, indietro: () => this.reagisci(uid, io, prima)};
  }

  reagisci(uid: string, chi: string, emoji: string) {
    const sue = new Map(this.reazioni.get(uid) ?? []);
    if (emoji) sue.set(chi, emoji);
    else sue.delete(chi);
    this.reazioni.set(uid, sue);
    this.cambiato();
  }
}
