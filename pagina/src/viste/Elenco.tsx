// The chat list (pinned first, archived apart, unread counts, muted and locked marks) and the groups.
import {Component, type RefObject} from "preact";
import {useLayoutEffect, useMemo, useReducer, useRef, useState} from "preact/hooks";
import {azione, liste, negozio, nomeDelGruppo, nomeDellaChat, pannello, usa} from "../app";
import {Altezze, copre, finestra, posizioni} from "../logica/finestra";
import {nellaLista} from "../logica/liste";
import type {Aperta, Chat} from "../logica/negozio";
import {riassuntoDellaChat} from "../logica/riassunto";
import {testi} from "../testi";
import {apriChat} from "./Conversazione";
import {apriGruppo, azzeraEsitoGruppo} from "./Gruppo";
import {Ricerca} from "./Ricerca";

/** Pinned chats first, then the latest. */
export const ordina = (elenco: readonly Chat[]) =>
  [...elenco].sort((a, b) => Number(b.pinned) - Number(a.pinned) || (b.ultimo_ms ?? 0) - (a.ultimo_ms ?? 0));

interface DatiVoce {
  chat: Chat;
  aperta: boolean;
  // Its place in the whole list, for those who hear it read: the list draws only the lines in view.
  n: number;
  di: number;
}

const Voce = ({chat, aperta, n, di}: DatiVoce) => {
  let sotto = riassuntoDellaChat(chat);
  if (chat.chat_bloccata) sotto = testi.bloccata;
  else if (chat.richiesta) sotto = `${testi.richiesta}: ${sotto}`;
  const classi = [aperta ? "aperta" : "", chat.richiesta ? "richiesta" : ""].filter(Boolean).join(" ");
  return (
    <li class={classi} data-peer={chat.peer} aria-posinset={n} aria-setsize={di} onClick={azione(() => apriChat(chat.peer))}>
      <span class="nome" dir="auto">{nomeDellaChat(chat)}</span>
      <span class="anteprima" dir="auto">{sotto}</span>
      <span class="segni">
        {chat.pinned && <span class="fissata" title={testi.fissata}>📌</span>}
        {chat.muted_until_ms ? <span class="silenziata" title={testi.silenziata}>🔕</span> : null}
        {chat.non_letti > 0 && <span class="non-letti">{String(chat.non_letti)}</span>}
      </span>
    </li>
  );
};

// A line is drawn again only when its chat or whether it is the open one changed: the store gives a
// changed chat a new copy, and a list of a thousand chats redraws the few lines a batch moved.
class VoceChat extends Component<DatiVoce> {
  override shouldComponentUpdate(p: DatiVoce) {
    return p.chat !== this.props.chat || p.aperta !== this.props.aperta || p.n !== this.props.n || p.di !== this.props.di;
  }
  override render(p: DatiVoce) {
    return <Voce {...p} />;
  }
}

// A line's height with the margin between two lines, until one is measured.
const kAltezzaDellaVoce = 79;
// How far beyond the view, above and below, lines are drawn.
const kMargine = 640;

// The list draws only the lines within a margin of its view, which the chats' column scrolls; the
// list's padding stands for the rest, as tall as they were measured. A thousand chats start with
// their first screen, and scrolling draws the lines it brings near.
const VociInVista = ({chat, aperta, colonna}: {chat: readonly Chat[]; aperta: Aperta; colonna: RefObject<HTMLElement>}) => {
  const lista = useRef<HTMLUListElement>(null);
  const altezze = useRef(new Altezze(kAltezzaDellaVoce)).current;
  const [, ridisegna] = useReducer((n: number, _: void) => n + 1, 0);
  const pos = posizioni(chat.map((x) => x.peer), altezze);
  // The view's top in the list's own height: the column holds the search and the lists above it.
  const cimaNellaLista = () => {
    const el = colonna.current, ul = lista.current;
    if (!el || !ul) return 0;
    return el.scrollTop - (ul.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop);
  };
  const vista = () => colonna.current?.clientHeight || window.innerHeight;
  const w = finestra(pos, cimaNellaLista(), vista(), kMargine);
  const disegno = useRef({w, pos});
  disegno.current = {w, pos};

  useLayoutEffect(() => {
    const ul = lista.current;
    if (!ul) return;
    for (const li of ul.children) {
      const peer = (li as HTMLElement).dataset.peer;
      if (peer) altezze.metti(peer, (li as HTMLElement).offsetHeight + parseFloat(getComputedStyle(li).marginBottom));
    }
  });
  useLayoutEffect(() => {
    const el = colonna.current;
    if (!el) return;
    const guarda = () => {
      const d = disegno.current;
      if (!copre(d.w, d.pos, cimaNellaLista(), vista(), kMargine / 2)) ridisegna();
    };
    el.addEventListener("scroll", guarda, {passive: true});
    window.addEventListener("resize", guarda);
    return () => {
      el.removeEventListener("scroll", guarda);
      window.removeEventListener("resize", guarda);
    };
  }, []);

  const a = aperta?.tipo === "chat" ? aperta.peer : null;
  return (
    <ul id="elenco-chat" ref={lista} style={{paddingTop: `${w.sopra}px`, paddingBottom: `${w.sotto}px`}}>
      {chat.slice(w.da, w.a).map((x, i) => (
        <VoceChat key={x.peer} chat={x} aperta={a === x.peer} n={w.da + i + 1} di={chat.length} />
      ))}
    </ul>
  );
};

// The lists: one chosen narrows the chat list; a new one is made by its name, the chosen one taken away.
const SceltaLista = () => {
  usa(liste);
  const [nome, metti] = useState("");
  return (
    <div id="liste">
      <select id="scegli-lista" aria-label={testi.lista} value={liste.scelta}
        onChange={(e) => liste.scegli((e.target as HTMLSelectElement).value)}>
        <option value="">{testi.tutteLeChat}</option>
        {liste.liste.map((l) => <option key={l.id} value={l.id}>{l.nome}</option>)}
      </select>
      {liste.scelta && <button id="togli-lista" type="button" onClick={azione(() => liste.togli(liste.scelta))}>{testi.togliLista}</button>}
      <form id="modulo-nuova-lista" onSubmit={azione(async () => {
        if (!nome.trim()) return;
        await liste.crea(nome);
        metti("");
      })}>
        <input id="nome-nuova-lista" dir="auto" autocomplete="off" placeholder={testi.nuovaLista} aria-label={testi.nuovaLista}
          value={nome} onInput={(e) => metti((e.target as HTMLInputElement).value)} />
        <button id="crea-lista" type="submit">{testi.creaLista}</button>
      </form>
    </div>
  );
};

export const Elenco = () => {
  usa(negozio, liste);
  const [archiviate, mostraArchiviate] = useState(false);
  const colonna = useRef<HTMLElement>(null);
  const {inVista, archivio} = useMemo(() => {
    const tutte = ordina(nellaLista(negozio.elenco, liste.liste, liste.scelta));
    return {inVista: tutte.filter((x) => !x.archived), archivio: tutte.filter((x) => x.archived)};
  }, [negozio.elenco, liste.liste, liste.scelta]);
  const a = negozio.aperta;
  return (
    <aside ref={colonna}>
      <Ricerca />
      <h2>{testi.chat}</h2>
      <SceltaLista />
      <VociInVista chat={archiviate ? archivio : inVista} aperta={a} colonna={colonna} />
      {(archivio.length > 0 || archiviate) && (
        <button id="mostra-archiviate" type="button" aria-pressed={archiviate} onClick={() => mostraArchiviate(!archiviate)}>
          {archiviate ? testi.chat : `${testi.archiviate} (${archivio.length})`}</button>
      )}
      <h2>{testi.gruppi}</h2>
      <button id="apri-nuovo-gruppo" type="button" onClick={() => pannello.apri("pannello-nuovo-gruppo")}>{testi.nuovoGruppo}</button>
      <ul id="elenco-gruppi">
        {[...negozio.gruppi].sort((x, y) => Number(Boolean(y.pinned)) - Number(Boolean(x.pinned))).map((g) => (
          <li key={g.id} data-gruppo={g.id} class={[a?.tipo === "gruppo" && a.id === g.id ? "aperta" : "", g.richiesta ? "richiesta" : ""]
            .filter(Boolean).join(" ")} onClick={azione(() => {
            azzeraEsitoGruppo();
            return apriGruppo(g.id);
          })}>
            <span class="nome" dir="auto">{nomeDelGruppo(g)}</span>
            <span class="anteprima" dir="auto">{g.richiesta ? testi.invitoAlGruppo : g.ultimo?.anteprima
              ? `${g.ultimo.mia ? `${testi.io}: ` : ""}${g.ultimo.anteprima}`
              : `${g.persone} ${g.persone === 1 ? testi.persona : testi.persone}`}</span>
            {g.non_letti ? <span class="segni"><span class="non-letti">{String(g.non_letti)}</span></span> : null}
          </li>
        ))}
      </ul>
    </aside>
  );
};
