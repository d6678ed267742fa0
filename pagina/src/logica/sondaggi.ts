// A group poll's votes as the window shows them: how many chose each option, and what this
// account chose, from each member's latest vote as the engine keeps it.
import type {Comandi} from "../ponte";
import {Osservabile} from "./osservabile";

export interface Voto {
  chi: string;
  scelte: number[];
}

export interface DatiSondaggio {
  domanda: string;
  opzioni: string[];
  multipla: boolean;
}

/** Per option, the members who chose it; a choice the poll does not have counts nowhere, a repeated one once. */
export const conta = (opzioni: number, voti: readonly Voto[]) => {
  const quanti = Array.from({length: opzioni}, () => 0);
  for (const v of voti) for (const s of new Set(v.scelte)) if (s >= 0 && s < opzioni) quanti[s] += 1;
  return quanti;
};

export const sceltiDa = (voti: readonly Voto[], chi: string | undefined) =>
  new Set(chi === undefined ? [] : voti.find((v) => v.chi === chi)?.scelte ?? []);

export class Sondaggi extends Osservabile {
  voti = new Map<string, Voto[]>();

  constructor(private readonly c: Comandi) {
    super();
  }

  async leggi(gruppo: string, uid: string) {
    this.voti.set(uid, await this.c.qv_client_poll_votes<Voto[]>({group_id: gruppo, message_uid: uid}));
    this.cambiato();
  }

  /** One choice in a single-answer poll; none at all takes the vote back. */
  async vota(gruppo: string, uid: string, scelte: number[], multipla: boolean) {
    const date = multipla ? [...new Set(scelte)].sort((a, b) => a - b) : scelte.slice(-1);
    await this.c.qv_client_vote({group_id: gruppo, message_uid: uid, scelte: date});
    await this.leggi(gruppo, uid);
  }
}
