// What the other person sent and the open chat shows, told read: one read mark up to the newest
// row not yet told and one receipt naming every such row, however many came since the last time.
import type {Comandi} from "../ponte";
import type {Negozio} from "./negozio";

export class Ricevute {
  // Receipts go once per message in this run; the core keeps its own mark.
  private readonly dette = new Set<string>();

  constructor(private readonly c: Comandi) {}

  /** The open history's rows from `peer` not told yet: marked read, the chat's line cleared, the receipt sent. */
  async segna(negozio: Negozio, peer: string) {
    const righe = negozio.storia?.righe ?? [];
    const uids: string[] = [];
    let fino = 0;
    for (const m of righe) {
      if (m.outgoing || m.deleted || m.sistema || this.dette.has(m.uid)) continue;
      uids.push(m.uid);
      fino = Math.max(fino, m.at_ms);
    }
    if (!uids.length) return;
    for (const u of uids) this.dette.add(u);
    // The mark only grows: the newest row's time covers every row before it.
    await this.c.qv_client_mark_read({peer, fino_a_ms: fino});
    negozio.letta(peer);
    // Sent by the name the chat is written to.
    await this.c.qv_client_send_read_receipt({peer: negozio.chatDi(peer)?.chiave_invio ?? peer, uids});
  }
}
