// A history list that pages back as the reader nears its top and keeps the reader where they
// were when rows come in: at the bottom it follows the newest, elsewhere the row on top stays put.
// Only the rows near the view are drawn, so that a page put in before thousands costs as little
// as the first.
import type {ComponentChildren} from "preact";
import {useLayoutEffect, useMemo, useReducer, useRef} from "preact/hooks";
import {errori, usa} from "../app";
import {Altezze, copre, cimaDelPosto, finestra, posizioni, primaInVista, type Finestra, type Posto} from "../logica/finestra";
import {chiaveDellaRiga, type Riga} from "../logica/righe";
import type {DatiSfondo} from "../logica/sfondi";
import type {Storia} from "../logica/storia";
import {nomeDelGiorno, nuovoGiorno} from "../logica/tempo";
import {testi} from "../testi";
import type {PostoNellaStoria} from "./Riga";
import {attributiDelloSfondo} from "./Sfondo";

const kVicinoAllaCima = 300;
// Drawn beyond the view on each side; drawn again once the view comes within half of it.
const kMargine = 1500;
const kRifattiDiSeguito = 4;
// Rows a reader at the bottom holds at most; past that, the history keeps the newest half of them.
const kRigheTenute = 400;

type Voce = {chiave: string; riga: Riga; n: number} | {chiave: string; giorno: number};

// The entry keys of the day headings, apart from the rows' keys.
const chiaveDelGiorno = (at: number) => `giorno:${at}`;

// An element's top in its list's scrolled content.
const cimaDi = (lista: HTMLElement, el: HTMLElement) =>
  el.getBoundingClientRect().top - lista.getBoundingClientRect().top - lista.clientTop + lista.scrollTop;

export const ListaStoria = ({id, storia, riga, sfondo}: {
  id: string;
  storia: Storia;
  riga: (r: Riga, perUid: Map<string, Riga>, posto: PostoNellaStoria) => ComponentChildren;
  sfondo?: DatiSfondo | null;
}) => {
  const lista = useRef<HTMLUListElement>(null);
  const sopra = useRef<HTMLLIElement>(null);
  const sotto = useRef<HTMLLIElement>(null);
  const posto = useRef<Posto>({alFondo: true});
  // The scroll position the reader's place was last read at or put back to: one that differs was
  // moved since, and a drawing for another reason reads the place before it puts it back.
  const visto = useRef(0);
  // The drawings in a row that the layout asked for.
  const rifatti = useRef(0);
  const altezze = useMemo(() => new Altezze(), [storia]);
  // Another history opens at its bottom, with nothing of the last one's layout.
  const di = useRef<Storia | null>(null);
  // What the last drawing laid out: the keys, their tops, the entries drawn, the list's own
  // offset of the first entry's top and the view's height.
  const disegno = useRef<{chiavi: string[]; pos: number[]; w: Finestra; base: number; vista: number} | null>(null);
  const [, ridisegna] = useReducer((n: number, _: void) => n + 1, 0);
  usa(storia);

  // The view's top in the entries' own measure.
  const cimaInVoci = (el: HTMLElement) => el.scrollTop - (disegno.current?.base ?? 0);

  // Where the reader is, read before each drawing.
  const leggiPosto = () => {
    const el = lista.current, d = disegno.current;
    if (!el || !d) return;
    visto.current = el.scrollTop;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < 40) {
      posto.current = {alFondo: true};
      return;
    }
    const primo = primaInVista(d.chiavi, d.pos, cimaInVoci(el), (k) => !k.startsWith("giorno:"));
    if (!primo) return;
    // A row drawn is measured where it stands; one in a spacer where the spacer puts it.
    const li = el.querySelector<HTMLElement>(`li[data-chiave="${CSS.escape(primo.chiave)}"]`);
    posto.current = {alFondo: false, chiave: primo.chiave, scarto: li ? cimaDi(el, li) - el.scrollTop : primo.scarto};
  };
  useLayoutEffect(() => {
    // A view the reader has not moved keeps its place: rows that grew under it (an image whose
    // size is known before it has loaded) do not take a reader off the bottom.
    const via = storia.ascolta(() => {
      rifatti.current = 0;
      if (lista.current && lista.current.scrollTop !== visto.current) leggiPosto();
    });
    return () => void via();
  }, [storia]);
  // The key of the last entry drawn; none before the first drawing of a history.
  const ultimaVista = useRef<string | null>(null);
  // The view brought to the row a search hit opened the history at, a third of the way down.
  const mirata = useRef(0);
  if (di.current !== storia) {
    di.current = storia;
    posto.current = {alFondo: true};
    disegno.current = null;
    ultimaVista.current = null;
    mirata.current = 0;
  }
  if (lista.current && lista.current.scrollTop !== visto.current) leggiPosto();
  if (storia.mira && storia.giroDellaMira !== mirata.current) {
    mirata.current = storia.giroDellaMira;
    posto.current = {alFondo: false, chiave: chiaveDellaRiga({uid: storia.mira, id: 0}), scarto: Math.round((lista.current?.clientHeight ?? 0) / 3)};
  }

  // The entries change only with the rows: a drawing for the reader's scrolling reuses them.
  const mostrate = storia.mostrate;
  const {perUid, ordinate, voci, chiavi} = useMemo(() => {
    const perUid = new Map(storia.righe.map((r) => [r.uid, r]));
    // The rows come in order, and the texts still waiting after them: the sort keeps that for equal times.
    const ordinate = [...mostrate].sort((a, b) => a.at_ms - b.at_ms);
    const voci: Voce[] = [];
    let prima: number | undefined;
    ordinate.forEach((r, i) => {
      if (nuovoGiorno(r.at_ms, prima)) voci.push({chiave: chiaveDelGiorno(r.at_ms), giorno: r.at_ms});
      prima = r.at_ms;
      voci.push({chiave: chiaveDellaRiga(r), riga: r, n: i + 1});
    });
    return {perUid, ordinate, voci, chiavi: voci.map((v) => v.chiave)};
  }, [mostrate]);
  // A message of ours that comes last takes the reader to the bottom, as writing it means reading there.
  const ultima = voci[voci.length - 1];
  if (ultima && ultima.chiave !== ultimaVista.current && "riga" in ultima && ultima.riga.outgoing && ultimaVista.current !== null) {
    posto.current = {alFondo: true};
  }
  ultimaVista.current = ultima?.chiave ?? "";
  const pos = posizioni(chiavi, altezze);
  const vista = lista.current?.clientHeight ?? 0;
  const cima = cimaDelPosto(chiavi, pos, posto.current, vista) ?? (lista.current ? cimaInVoci(lista.current) : 0);
  const w = finestra(pos, cima, vista, kMargine);
  disegno.current = {chiavi, pos, w, base: disegno.current?.base ?? 0, vista};

  useLayoutEffect(() => {
    const el = lista.current, d = disegno.current;
    if (!el || !d) return;
    // Each entry drawn is as tall as the distance to the next one's top; in a hidden panel all are flat.
    const presenti: HTMLElement[] = [], fine = sotto.current;
    for (let x = sopra.current?.nextElementSibling; x && x !== fine; x = x.nextElementSibling) presenti.push(x as HTMLElement);
    const misurabili = el.clientHeight > 0 && fine !== null && presenti.length === d.w.a - d.w.da;
    if (misurabili) {
      const cime = [...presenti, fine].map((x) => cimaDi(el, x));
      presenti.forEach((_, i) => altezze.metti(d.chiavi[d.w.da + i]!, cime[i + 1]! - cime[i]!));
    }
    altezze.tieniSolo(d.chiavi);
    // The entries' tops as measured now, and where the first of them lies in the list.
    const ora = posizioni(d.chiavi, altezze);
    if (misurabili && presenti.length) d.base = cimaDi(el, presenti[0]!) - ora[d.w.da]!;
    d.pos = ora;
    const p = posto.current;
    if (p.alFondo && storia.righe.length > kRigheTenute) storia.tieniLeUltime(kRigheTenute / 2);
    if (p.alFondo) el.scrollTop = el.scrollHeight;
    else {
      const li = el.querySelector<HTMLElement>(`li[data-chiave="${CSS.escape(p.chiave)}"]`);
      if (li) el.scrollTop = cimaDi(el, li) - p.scarto;
    }
    // A row kept on top that is gone leaves the view where it is, and the place is read there.
    if (!p.alFondo && !el.querySelector(`li[data-chiave="${CSS.escape(p.chiave)}"]`)) leggiPosto();
    visto.current = el.scrollTop;
    // A list short of its height is filled from the pages before; one in a hidden panel has no
    // height and nothing to fill.
    const corta = el.clientHeight > 0 && el.scrollHeight <= el.clientHeight + 8;
    if (!storia.finita && corta && storia.righe.length) void errori.segnala(() => storia.piuVecchie());
    // The heights measured, or the view's own, may leave the view short of drawn rows: drawn again,
    // a few times at most before the reader or the history moves again, so that no layout that
    // cannot settle holds the page.
    const corto = d.vista !== el.clientHeight || !copre(d.w, ora, cimaInVoci(el), el.clientHeight, kMargine / 2);
    if (corto && rifatti.current++ < kRifattiDiSeguito) ridisegna();
  });

  // The reader's place is read as they scroll too: a drawing for another reason keeps it. The
  // event of a scroll this view made itself comes later, maybe after rows grew, and reads nothing.
  const scorri = () => {
    rifatti.current = 0;
    const el = lista.current, d = disegno.current;
    if (!el) return;
    if (el.scrollTop !== visto.current) leggiPosto();
    if (el.scrollTop < kVicinoAllaCima && !storia.finita) void errori.segnala(() => storia.piuVecchie());
    if (d && !copre(d.w, d.pos, cimaInVoci(el), el.clientHeight, kMargine / 2)) ridisegna();
  };

  // An image that loads makes its row taller: a reader at the bottom stays there, and the rows are
  // measured again.
  const caricata = () => {
    const el = lista.current;
    if (!el) return;
    if (posto.current.alFondo) {
      el.scrollTop = el.scrollHeight;
      visto.current = el.scrollTop;
    }
    rifatti.current = 0;
    ridisegna();
  };

  const adesso = Date.now();
  const disegnate = voci.slice(w.da, w.a).map((v) => "giorno" in v
    ? <li class="giorno" key={v.chiave} role="separator">{nomeDelGiorno(v.giorno, adesso)}</li>
    : riga(v.riga, perUid, {n: v.n, di: ordinate.length, trovata: v.riga.uid === storia.mira}));
  return (
    <ul id={id} class="storia" ref={lista} onScroll={scorri} onLoadCapture={caricata} aria-live="polite" {...attributiDelloSfondo(sfondo ?? null)}>
      {storia.finita && storia.righe.length > 0 && <li class="inizio">{testi.inizioDellaChat}</li>}
      {!storia.finita && storia.righe.length > 0 && <li class="inizio">{testi.messaggiPiuVecchi}</li>}
      {voci.length === 0 && <li class="vuota">{testi.nessunMessaggio}</li>}
      <li class="spazio" key="spazio-sopra" ref={sopra} aria-hidden="true" style={{height: `${w.sopra}px`}} />
      {disegnate}
      <li class="spazio" key="spazio-sotto" ref={sotto} aria-hidden="true" style={{height: `${w.sotto}px`}} />
    </ul>
  );
};
