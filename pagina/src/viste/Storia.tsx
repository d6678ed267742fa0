// A history list that pages back as the reader nears its top and keeps the reader where they
// were when rows come in: at the bottom it follows the newest, elsewhere the row on top stays put.
import type {ComponentChildren} from "preact";
import {useLayoutEffect, useRef} from "preact/hooks";
import {errori, usa} from "../app";
import type {Riga} from "../logica/righe";
import type {Storia} from "../logica/storia";
import {nomeDelGiorno, nuovoGiorno} from "../logica/tempo";
import {testi} from "../testi";
import {attributiDelloSfondo, type DatiSfondo} from "./Sfondo";

interface Posto {
  alFondo: boolean;
  uid: string | null;
  scarto: number;
}

const kVicinoAllaCima = 300;

export const ListaStoria = ({id, storia, riga, sfondo}: {
  id: string;
  storia: Storia;
  riga: (r: Riga, perUid: Map<string, Riga>) => ComponentChildren;
  sfondo?: DatiSfondo | null;
}) => {
  const lista = useRef<HTMLUListElement>(null);
  const posto = useRef<Posto>({alFondo: true, uid: null, scarto: 0});
  usa(storia);

  // Where the reader is, read before each drawing.
  const leggiPosto = () => {
    const el = lista.current;
    if (!el) return;
    const alFondo = el.scrollHeight - el.scrollTop - el.clientHeight < 40;
    const primo = [...el.querySelectorAll<HTMLElement>("li[data-uid]")].find((li) => li.offsetTop + li.offsetHeight > el.scrollTop);
    posto.current = {alFondo, uid: primo?.dataset.uid ?? null, scarto: primo ? primo.offsetTop - el.scrollTop : 0};
  };
  useLayoutEffect(() => {
    const via = storia.ascolta(leggiPosto);
    return () => void via();
  }, [storia]);
  useLayoutEffect(() => {
    posto.current.alFondo = true;
  }, [storia]);

  useLayoutEffect(() => {
    const el = lista.current;
    if (!el) return;
    const p = posto.current;
    if (p.alFondo) el.scrollTop = el.scrollHeight;
    else {
      const li = p.uid ? el.querySelector<HTMLElement>(`li[data-uid="${CSS.escape(p.uid)}"]`) : null;
      if (li) el.scrollTop = li.offsetTop - p.scarto;
    }
    // A list short of its height is filled from the pages before; one in a hidden panel has no
    // height and nothing to fill.
    const corta = el.clientHeight > 0 && el.scrollHeight <= el.clientHeight + 8;
    if (!storia.finita && corta && storia.righe.length) void errori.segnala(() => storia.piuVecchie());
  });

  // The reader's place is read as they scroll too: a drawing for another reason keeps it.
  const scorri = () => {
    leggiPosto();
    const el = lista.current;
    if (el && el.scrollTop < kVicinoAllaCima && !storia.finita) void errori.segnala(() => storia.piuVecchie());
  };

  const perUid = new Map(storia.righe.map((r) => [r.uid, r]));
  // The rows come in order, and the texts still waiting after them: the sort keeps that for equal times.
  const voci: {at: number; voce: ComponentChildren}[] = storia.mostrate.map((r) => ({at: r.at_ms, voce: riga(r, perUid)}));
  voci.sort((a, b) => a.at - b.at);
  const adesso = Date.now();
  const disegnate: ComponentChildren[] = [];
  let prima: number | undefined;
  for (const v of voci) {
    if (nuovoGiorno(v.at, prima)) {
      disegnate.push(<li class="giorno" key={`g${v.at}`} role="separator">{nomeDelGiorno(v.at, adesso)}</li>);
    }
    prima = v.at;
    disegnate.push(v.voce);
  }
  return (
    <ul id={id} class="storia" ref={lista} onScroll={scorri} aria-live="polite" {...attributiDelloSfondo(sfondo ?? null)}>
      {storia.finita && storia.righe.length > 0 && <li class="inizio">{testi.inizioDellaChat}</li>}
      {!storia.finita && storia.righe.length > 0 && <li class="inizio">{testi.messaggiPiuVecchi}</li>}
      {voci.length === 0 ? <li class="vuota">{testi.nessunMessaggio}</li> : disegnate}
    </ul>
  );
};
