// The person's own lists of people: read from the engine, changed whole and written back, and the
// list the chat list is narrowed to.
import type {Comandi} from "../ponte";
import type {Chat} from "./negozio";
import {Osservabile} from "./osservabile";

export interface Lista {
  id: string;
  nome: string;
  membri: string[];
}

export const conMembro = (liste: readonly Lista[], id: string, peer: string, dentro: boolean): Lista[] =>
  liste.map((l) => {
    if (l.id !== id) return l;
    const senza = l.membri.filter((m) => m !== peer);
    return {...l, membri: dentro ? [...senza, peer] : senza};
  });

/** The chats of the list, or all of them when no list is chosen or the chosen one is gone. */
export const nellaLista = (elenco: readonly Chat[], liste: readonly Lista[], scelta: string): readonly Chat[] => {
  const lista = liste.find((l) => l.id === scelta);
  return lista ? elenco.filter((x) => lista.membri.includes(x.peer)) : elenco;
};

export class Liste extends Osservabile {
  liste: Lista[] = [];
  // The list the chat list shows, "" for every chat.
  scelta = "";

  constructor(private readonly c: Comandi, private readonly nuovoId = () => `l${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`) {
    super();
  }

  async leggi() {
    this.liste = await this.c.qv_client_liste<Lista[]>();
    if (!this.liste.some((l) => l.id === this.scelta)) this.scelta = "";
    this.cambiato();
  }

  scegli(id: string) {
    this.scelta = id;
    this.cambiato();
  }

  // The engine keeps what it accepts: the lists are read back rather than assumed.
  private async scrivi(liste: readonly Lista[]) {
    await this.c.qv_client_set_liste({liste: JSON.stringify(liste)});
    await this.leggi();
  }

  crea(nome: string) {
    return this.scrivi([...this.liste, {id: this.nuovoId(), nome: nome.trim(), membri: []}]);
  }
  togli(id: string) {
    return this.scrivi(this.liste.filter((l) => l.id !== id));
  }
  metti(id: string, peer: string, dentro: boolean) {
    return this.scrivi(conMembro(this.liste, id, peer, dentro));
  }
}
