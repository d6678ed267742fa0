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

export class Ricevute {
  // Receipts go once per message: in this run by its uid, and before it by the chat's read mark,
  // so that neither a page read back nor a restart tells a row again.
  private readonly dette = new Set<string>();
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
    for (const m of righe) {
      if (!suaRiga(m) || m.at_ms <= fino || this.dette.has(m.uid)) continue;
      this.dette.add(m.uid);
      voce ??= this.daDire.get(peer) ?? {fino: 0, uids: []};
      voce.uids.push(m.uid);
      // The mark only grows: the newest row's time covers every row before it.
      voce.fino = Math.max(voce.fino, m.at_ms);
    }
    if (!voce) return;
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
