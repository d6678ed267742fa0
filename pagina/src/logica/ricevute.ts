// What the other person sent and the open chat shows, told read: one read mark up to the newest
// row not yet told and one receipt naming every such row, however many came since the last time.
// A burst is told at most once an interval, the first rows at once and the rest together at the
// interval's end: telling each arrival would write the store and send a message per message,
// and take the store from the receiving of the ones that follow.
import type {Comandi} from "../ponte";
import type {Negozio} from "./negozio";
import type {Riga} from "./righe";

/** The least time between two tellings, in ms. */
export const kIntervalloRicevute = 500;

export type Tempi = {
  intervalloMs: number;
  ora: () => number;
  aspetta: (ms: number, fatto: () => void) => void;
};
const kTempiVeri: Tempi = {intervalloMs: kIntervalloRicevute, ora: () => Date.now(), aspetta: (ms, fatto) => void setTimeout(fatto, ms)};

type DaDire = {fino: number; uids: string[]};

const suaRiga = (m: Riga) => !m.outgoing && !m.deleted && !m.sistema;

/**
 * The time up to which a chat was read before this window told anything of it: the other person's
 * rows held, but the newest `non_letti` of them, are read already. Rows older than those held are
 * older still, and read too.
 */
const lettaFino = (righe: readonly Riga[], nonLetti: number): number => {
  const sue = righe.filter(suaRiga).map((r) => r.at_ms).sort((a, b) => a - b);
  return nonLetti >= sue.length ? -Infinity : sue[sue.length - 1 - nonLetti]!;
};

// The uids told that a chat keeps, at least; twice as many before the older half is folded.
export const kDetteTenute = 1_000;

// A row's place in its history: by time, then by the store's id.
type Chiave = {at_ms: number; id: number};
const dopo = (r: Chiave, k: Chiave) => r.at_ms > k.at_ms || (r.at_ms === k.at_ms && r.id > k.id);

// The oldest uids told folded into the mark: each row up to the newest of them is told.
const piega = (dette: {fino: Chiave; uids: Map<string, Chiave>}) => {
  const ordinate = [...dette.uids].sort(([, x], [, y]) => x.at_ms - y.at_ms || x.id - y.id);
  const via = ordinate.length - kDetteTenute;
  dette.fino = ordinate[via - 1]![1];
  dette.uids = new Map(ordinate.slice(via));
};

export class Ricevute {
  // Receipts go once per message: in this run by its uid, and before it by the chat's read mark,
  // so that neither a page read back nor a restart tells a row again. A chat that keeps receiving
  // keeps the newest uids told; the older ones fold into a mark of its own below which nothing is
  // told again, so that what is held stays bounded however long the run. A row below that mark
  // never shown (come late, or read back above a thousand told since) goes untold: the store's
  // read mark, set to the newest row told, counts it read already.
  private readonly dette = new Map<string, {fino: Chiave; uids: Map<string, Chiave>}>();
  private readonly lette = new Map<string, number>();
  // Rows shown and not told yet, by chat.
  private readonly daDire = new Map<string, DaDire>();
  private ultima = -Infinity;
  private inCorso = false;
  private atteso = false;

  /** `fallita` hears a telling at an interval's end that fails: nobody awaits it. */
  constructor(private readonly c: Comandi, private readonly fallita: (e: unknown) => void = () => {},
              private readonly tempi: Tempi = kTempiVeri) {}

  /** The open history's rows from `peer` not told yet: noted as shown now; marked read, the chat's line cleared
   * and the receipt sent now, or at the end of the interval since the last telling. */
  async segna(negozio: Negozio, peer: string) {
    let voce: DaDire | undefined;
    const righe = negozio.storia?.righe ?? [];
    if (!this.lette.has(peer)) this.lette.set(peer, lettaFino(righe, negozio.chatDi(peer)?.non_letti ?? 0));
    const fino = this.lette.get(peer)!;
    let dette = this.dette.get(peer);
    if (!dette) this.dette.set(peer, dette = {fino: {at_ms: -Infinity, id: 0}, uids: new Map()});
    for (const m of righe) {
      if (!suaRiga(m) || m.at_ms <= fino || !dopo(m, dette.fino) || dette.uids.has(m.uid)) continue;
      dette.uids.set(m.uid, {at_ms: m.at_ms, id: m.id});
      voce ??= this.daDire.get(peer) ?? {fino: 0, uids: []};
      voce.uids.push(m.uid);
      // The mark only grows: the newest row's time covers every row before it.
      voce.fino = Math.max(voce.fino, m.at_ms);
    }
    if (!voce) return;
    if (dette.uids.size > 2 * kDetteTenute) piega(dette);
    this.daDire.set(peer, voce);
    if (this.inCorso || this.atteso) return;
    if (this.tempi.ora() - this.ultima < this.tempi.intervalloMs) return this.programma(negozio);
    await this.di(negozio);
  }

  private programma(negozio: Negozio) {
    if (this.atteso) return;
    this.atteso = true;
    this.tempi.aspetta(Math.max(0, this.ultima + this.tempi.intervalloMs - this.tempi.ora()), () => {
      this.atteso = false;
      this.di(negozio).catch(this.fallita);
    });
  }

  private async di(negozio: Negozio) {
    const voci = [...this.daDire];
    this.daDire.clear();
    this.ultima = this.tempi.ora();
    this.inCorso = true;
    try {
      for (const [peer, {fino, uids}] of voci) {
        await this.c.qv_client_mark_read({peer, fino_a_ms: fino});
        negozio.letta(peer);
        // Sent by the name the chat is written to.
        await this.c.qv_client_send_read_receipt({peer: negozio.chatDi(peer)?.chiave_invio ?? peer, uids});
      }
    } finally {
      this.inCorso = false;
      if (this.daDire.size) this.programma(negozio);
    }
  }
}
