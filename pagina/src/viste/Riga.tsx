// One history row: who, the text isolated in its own direction, the time, the true state of an
// outgoing row, the file with its thumbnail, and the row's actions.
import type {ComponentChildren} from "preact";
import {useState} from "preact/hooks";
import {pezziDelTesto} from "../logica/collegamenti";
import {chiaveDellaRiga, marca, misuraDelFile, testoDellaScadenza, testoDiSistema, type Riga} from "../logica/righe";
import {ora} from "../logica/tempo";
import {testi} from "../testi";

const kTestoDellaMarca = {in_coda: testi.inCoda, inviato: testi.inviato, consegnato: testi.consegnato, letto: testi.letto,
  non_inviato: testi.nonInviato};
// A media handle the window's scheme serves; nothing else becomes an address.
export const kManiglia = /^[0-9a-f]{32}$/;

export const avviatoAlle = Date.now();

export const Miniatura = ({r}: {r: Riga}) => {
  const a = r.allegato;
  if (!a?.media_id || !kManiglia.test(a.media_id) || !(a.mime ?? "").startsWith("image/")) return null;
  return <img class="miniatura" src={`morvane-media://localhost/${a.media_id}`} alt={a.filename} loading="lazy" />;
};

// A web address in a text is a link that the program hands to the browser after asking; the page
// itself never goes there.
const Corpo = ({testo}: {testo: string}) => (
  <>{pezziDelTesto(testo).map((p) => "indirizzo" in p
    ? <a class="link" href={p.indirizzo} target="_blank" rel="noopener noreferrer">{p.indirizzo}</a>
    : p.testo)}</>
);

/** Where a row stands in its whole history: the list draws only the rows near the view. */
export interface PostoNellaStoria {
  n: number;
  di: number;
  // The row a search hit opened the history at.
  trovata?: boolean;
}

export const VoceDiStoria = ({r, posto, chi, citato, reazioni, letti, azioni, file, dentro, reinvia}: {
  r: Riga;
  posto: PostoNellaStoria;
  chi: string;
  citato?: Riga | undefined;
  reazioni?: ReadonlyMap<string, string> | undefined;
  letti: ReadonlySet<string>;
  azioni?: ComponentChildren;
  file?: ComponentChildren;
  // What the row holds besides its text, such as a poll.
  dentro?: ComponentChildren;
  reinvia?: () => void;
}) => {
  // The row's actions show on hover and while the row holds the focus; a right-click keeps them open.
  const [menu, mettiMenu] = useState(false);
  if (r.sistema) {
    const s = r.sistema;
    const testo = testoDiSistema(s, chi, r.outgoing);
    return <li class={posto.trovata ? "sistema trovata" : "sistema"} data-chiave={chiaveDellaRiga(r)} aria-posinset={posto.n} aria-setsize={posto.di} dir="auto">{testo}</li>;
  }
  const m = marca(r, letti, avviatoAlle);
  const emoji = reazioni ? [...reazioni.values()].join("") : "";
  return (
    <li class={`${r.outgoing ? "mio" : "suo"}${menu ? " menu-aperto" : ""}${posto.trovata ? " trovata" : ""}`} data-uid={r.uid} data-chiave={chiaveDellaRiga(r)}
      tabIndex={azioni ? 0 : undefined} onContextMenu={azioni ? (e) => {
        e.preventDefault();
        mettiMenu(!menu);
      } : undefined} onMouseLeave={menu ? () => mettiMenu(false) : undefined} data-id={String(r.id)} data-stato={r.state}
      data-marca={m ?? undefined} aria-posinset={posto.n} aria-setsize={posto.di}>
      {citato && <div class="citazione" dir="auto">{citato.deleted ? testi.eliminato : citato.body}</div>}
      <span class="chi" dir="auto">{chi}</span>
      {/* A poll's text is its question, which the poll itself shows. */}
      {!(r.sondaggio && !r.deleted) && <span class="corpo" dir="auto">{r.deleted ? testi.eliminato : <Corpo testo={r.body} />}</span>}
      {r.edited && !r.deleted && <span class="modificato"> ({testi.modificato})</span>}
      {!r.deleted && dentro}
      {r.allegato && !r.deleted && (
        <div class="allegato">
          <Miniatura r={r} />
          <span class="nome-file" dir="auto">{r.allegato.filename}</span>
          <span class="misura"> {misuraDelFile(r.allegato.size)} </span>
          {file}
        </div>
      )}
      {emoji && <span class="reazioni">{emoji}</span>}
      <span class="piede">
        <time class="ora" dateTime={new Date(r.at_ms).toISOString()}>{ora(r.at_ms)}</time>
        {r.expires_at ? <span class="scade" role="img" aria-label={testoDellaScadenza(r.expires_at, Date.now())}
          title={testoDellaScadenza(r.expires_at, Date.now())}> ⏱</span> : null}
        {m && <span class={`marca ${m === "letto" ? "letto" : ""} ${m === "non_inviato" ? "non-inviato" : ""}`}>
          {m === "letto" ? ` ✓ ${kTestoDellaMarca[m]}` : ` ${kTestoDellaMarca[m]}`}</span>}
        {m === "non_inviato" && reinvia && <button type="button" onClick={reinvia}>{testi.inviaDiNuovo}</button>}
      </span>
      {azioni && !r.deleted && <span class="azioni" role="menu" aria-label={testi.azioniDelMessaggio}>{azioni}</span>}
    </li>
  );
};
