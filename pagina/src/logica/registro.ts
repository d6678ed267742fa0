// The call log as the window shows it: pages of calls, newest first, the count of missed calls
// not yet seen, and what removing, clearing and seeing them change.
import type {Comandi} from "../ponte";
import {nomeDellaChat} from "./nomi";
import {Osservabile} from "./osservabile";

export interface VoceDiRegistro {
  id: string;
  call_id: string;
  peer?: string | null;
  chiave_invio?: string | null;
  nome_mostrato?: string | null;
  nome_tagliato?: boolean;
  soprannome?: string | null;
  impronta: string;
  group_id?: string | null;
  nome_gruppo?: string | null;
  at_ms: number;
  esito: string;
  durata_s?: number | null;
  video: boolean;
  ho_chiamato_io: boolean;
  non_vista: boolean;
}

/** Who a call was with, as the list of chats names people. */
export const nomeDellaVoce = (v: VoceDiRegistro, senzaNome: string) =>
  v.group_id ? (v.nome_gruppo || senzaNome) : nomeDellaChat({...v, chiave_invio: v.chiave_invio ?? undefined});

export class Registro extends Osservabile {
  voci: VoceDiRegistro[] = [];
  perse = 0;
  finito = false;
  private leggendo: Promise<void> | null = null;
  // Bumped by every reading from the top: a page asked for before it no longer lands.
  private giro = 0;

  constructor(private readonly c: Comandi, readonly limite = 50) {
    super();
  }

  /** The newest page and the missed count, read again. */
  async leggi() {
    const giro = ++this.giro;
    const [voci, perse] = await Promise.all([
      this.c.qv_client_registro_chiamate<VoceDiRegistro[]>({limite: this.limite, prima_di_ms: 0, prima_di_id: null}),
      this.c.qv_client_chiamate_perse_non_viste<number>(),
    ]);
    if (giro !== this.giro) return;
    this.voci = voci;
    this.perse = perse;
    this.finito = voci.length < this.limite;
    this.cambiato();
  }

  async leggiPerse() {
    this.perse = await this.c.qv_client_chiamate_perse_non_viste<number>();
    this.cambiato();
  }

  /** The page before the oldest call held; one reading at a time. */
  piuVecchie() {
    if (this.finito) return Promise.resolve();
    this.leggendo ??= this.pagina().finally(() => { this.leggendo = null; });
    return this.leggendo;
  }

  private async pagina() {
    const ultima = this.voci.at(-1);
    if (!ultima) return this.leggi();
    const giro = this.giro;
    const voci = await this.c.qv_client_registro_chiamate<VoceDiRegistro[]>(
      {limite: this.limite, prima_di_ms: ultima.at_ms, prima_di_id: ultima.id});
    if (giro !== this.giro) return;
    const tenute = new Set(this.voci.map((v) => v.id));
    this.voci = [...this.voci, ...voci.filter((v) => !tenute.has(v.id))];
    this.finito = voci.length < this.limite;
    this.cambiato();
  }

  /** What is shown is seen: the missed calls stop counting. */
  async visto() {
    if (!this.perse && !this.voci.some((v) => v.non_vista)) return;
    await this.c.qv_client_segna_registro_visto();
    this.voci = this.voci.map((v) => ({...v, non_vista: false}));
    this.perse = 0;
    this.cambiato();
  }

  async togli(id: string) {
    await this.c.qv_client_togli_dal_registro({id});
    this.voci = this.voci.filter((v) => v.id !== id);
    this.cambiato();
    await this.leggiPerse();
  }

  async svuota() {
    await this.c.qv_client_svuota_registro();
    this.giro++;
    this.voci = [];
    this.perse = 0;
    this.finito = true;
    this.cambiato();
  }
}
