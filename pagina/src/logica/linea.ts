// Whether the service answers. The session says when it is up or down; a service that stops
// answering while the session still stands is seen by the sends it leaves waiting.
import type {Evento} from "../ponte";
import {Osservabile} from "./osservabile";

export type StatoDellaLinea = "connesso" | "non_risponde" | "non_connesso";

// Calls `fatto` once `ms` have passed.
export type Sveglia = (ms: number, fatto: () => void) => void;
const kSveglia: Sveglia = (ms, fatto) => void setTimeout(fatto, ms);

// Events that only come of the service's own answers: after one, it answers again.
const kRisposteDelServizio = new Set(["connected", "message_accepted", "message_rejected", "message_received",
  "message_synced", "messages_read", "reaction_changed", "typing", "group_message", "group_reaction", "group_typing",
  "group_vote"]);

export class Linea extends Osservabile {
  connesso = false;
  // A send waited past the threshold and nothing the service said has come since.
  private sorda = false;
  // The sends watched, by a number of their own: a chat's until the service next speaks, a
  // group's until it comes back.
  private readonly finoAllaRisposta = new Set<number>();
  private readonly finoAlRitorno = new Set<number>();
  private numero = 0;
  // The last group send handed to the engine: the next waits for it to come back.
  private ultimo: Promise<unknown> = Promise.resolve();

  constructor(readonly sogliaMs = 3_000, private readonly sveglia: Sveglia = kSveglia) {
    super();
  }

  get stato(): StatoDellaLinea {
    if (!this.connesso) return "non_connesso";
    return this.sorda ? "non_risponde" : "connesso";
  }

  /** Runs a chat's send at once: the engine writes the text's row queued, answers, and keeps the
   * conversation's order itself. The text is out only once the service takes it, so the watch
   * lasts until the service next says something; a send refused here ends it. */
  async invio<T>(fatto: () => Promise<T>): Promise<T> {
    const n = this.guarda(this.finoAllaRisposta);
    try {
      return await fatto();
    } catch (e) {
      this.finoAllaRisposta.delete(n);
      throw e;
    }
  }

  /** A group's send, one at a time in the order they were made: the engine may take up two
   * group commands at once in either order, and the others would read the later text first.
   * Watched until it comes back. */
  async invioInOrdine<T>(fatto: () => Promise<T>): Promise<T> {
    const turno = this.ultimo.then(fatto);
    this.ultimo = turno.catch(() => undefined);
    const n = this.guarda(this.finoAlRitorno);
    try {
      return await turno;
    } finally {
      // A send that came back does not show the service answers: the engine may have put the
      // message back in its queue. Only the service's own words clear the mark.
      this.finoAlRitorno.delete(n);
    }
  }

  private guarda(dove: Set<number>): number {
    const n = ++this.numero;
    dove.add(n);
    this.sveglia(this.sogliaMs, () => {
      if (!dove.has(n) || this.sorda) return;
      this.sorda = true;
      this.cambiato();
    });
    return n;
  }

  eventi(lista: readonly Evento[]) {
    const prima = this.stato;
    for (const e of lista) {
      if (e.type === "disconnected") this.connesso = false;
      if (e.type === "connected") this.connesso = true;
      if (kRisposteDelServizio.has(e.type)) {
        this.sorda = false;
        this.finoAllaRisposta.clear();
      }
    }
    if (this.stato !== prima) this.cambiato();
  }
}
