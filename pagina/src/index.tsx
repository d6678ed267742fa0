// The main window's road: the passphrase question when this PC has one, the device-link code
// until the phone confirms it, then the chats, with the core's events applied as they come.
import {render, type ComponentChildren} from "preact";
import {useEffect, useRef, useState} from "preact/hooks";
import {azione, errori, esitoPassphrase, liste, negozio, pannello, spiega, usa, type EsitoPassphrase} from "./app";
import {ascolta, c, ErroreComando} from "./ponte";
import {percheNonSiApre} from "./logica/collegamenti";
import {kMagazzinoGuasto, magazzinoGuasto} from "./logica/guasto";
import {Raccolta} from "./logica/raccolta";
import {testi} from "./testi";
import {allarme, AvvisoKt, AvvisoStaccato, kEventiDiAllarme, StrisciaChiave} from "./viste/Avvisi";
import {apriRegistro, PannelloChiamate, registro} from "./viste/Chiamate";
import {PannelloContatto} from "./viste/Contatto";
import {sondaggi} from "./viste/Sondaggio";
import {Conversazione, rileggiAperta, segnaLetti} from "./viste/Conversazione";
import {Elenco} from "./viste/Elenco";
import {aggiuntaRifiutata, Gruppo, segnaLettiGruppo} from "./viste/Gruppo";
import {apriImpostazioni, avanzamentoArchivio, AvvisoGuasti, impostazioni, PannelloImpostazioni} from "./viste/Impostazioni";
import {apriMioInvito, PannelloIncolla, PannelloInvito, PannelloNuovoGruppo} from "./viste/Inviti";
import {Quadretto, type DatiQuadretto} from "./viste/Quadretto";
import {PassphraseDimenticata} from "./viste/Dimenticata";
import {AvvisiDellaScrivania, spazza, usaScrivania} from "./viste/Scrivania";
import "./stile.css";

type Tappa = "attesa" | "non-pronto" | "chiedi-passphrase" | "collega" | "chat";

const pausa = (ms: number) => new Promise((fatto) => setTimeout(fatto, ms));

const ChiediPassphrase = ({aperto, tolto}: {aperto: () => void; tolto: () => void}) => {
  const [testo, metti] = useState("");
  const [esito, mettiEsito] = useState("");
  return (
    <section id="chiedi-passphrase">
      <h1>{testi.chiusoConPassphrase}</h1>
      <form id="modulo-avvio" onSubmit={async (e) => {
        e.preventDefault();
        try {
          const r = await c.desktop_apri_con_passphrase<EsitoPassphrase>({passphrase: testo});
          metti("");
          if (r.esito === "aperto") aperto();
          else mettiEsito(esitoPassphrase(r));
        } catch (err) {
          mettiEsito(await spiega(err));
        }
      }}>
        <label for="passphrase-avvio">{testi.passphrase}</label>
        <input id="passphrase-avvio" type="password" autocomplete="off" autofocus value={testo}
          onInput={(e) => metti((e.target as HTMLInputElement).value)} />
        <button id="apri" type="submit">{testi.apri}</button>
      </form>
      <p id="passphrase-esito" role="status">{esito}</p>
      <PassphraseDimenticata fatto={tolto} />
    </section>
  );
};

const Collega = ({collegato}: {collegato: () => void}) => {
  const [codice, mettiCodice] = useState("");
  const [impronta, mettiImpronta] = useState("");
  const [quadretto, mettiQuadretto] = useState<DatiQuadretto | null>(null);
  const [stato, mettiStato] = useState(testi.collegaInAttesa as string);
  useEffect(() => {
    let finito = false;
    const nuovo = async () => {
      const k = await c.qv_client_prepare_device_link<string>();
      mettiCodice(k);
      mettiImpronta(await c.qv_device_link_fingerprint<string>({code: k}));
      mettiQuadretto(await errori.sottofondo("quadretto_del_collegamento", () => c.desktop_quadretto_del_collegamento<DatiQuadretto>({codice: k}), null));
    };
    void (async () => {
      await nuovo();
      while (!finito) {
        await pausa(1000);
        try {
          if ((await c.qv_client_complete_device_link<string | null>()) !== null) {
            mettiStato(testi.collegato);
            collegato();
            return;
          }
        } catch (e) {
          if (!(e instanceof ErroreComando) || e.code !== "collegamento_scaduto") throw e;
          mettiStato(testi.collegaScaduto);
          await nuovo();
        }
      }
    })().catch(async (e) => mettiStato(await spiega(e)));
    return () => { finito = true; };
  }, []);
  return (
    <section id="collega">
      <h1>{testi.collegaTitolo}</h1>
      <AvvisoStaccato />
      <p>{testi.collegaSpiega}</p>
      <Quadretto id="quadretto" dati={quadretto} />
      <pre id="codice">{codice}</pre>
      <p>{testi.impronta} <strong id="impronta">{impronta}</strong></p>
      <p id="collega-stato">{stato}</p>
    </section>
  );
};

const Errore = () => {
  usa(errori);
  return <p id="errore" role="alert" dir="auto" hidden={errori.testo === null}>{errori.testo ?? ""}</p>;
};

// Sessions start only when asked: after a drop the next one is asked for after a pause.
const connetti = async () => {
  for (;;) {
    try {
      await c.qv_client_connect();
      return;
    } catch (_) {
      if (negozio.connesso || magazzinoGuasto.errore) return;
      await pausa(5000);
    }
  }
};

// The log in view is read again and stays seen; otherwise only the missed count moves.
const registroCambiato = async () => {
  if (pannello.aperto !== "pannello-chiamate") return registro.leggiPerse();
  await registro.leggi();
  if (document.visibilityState === "visible") await registro.visto();
};

const kTestoDellaLinea = {connesso: testi.connesso, non_risponde: testi.servizioNonRisponde, non_connesso: testi.inAttesaDelServizio};

// What the chats' view reads first, asked for as soon as the chats may be shown rather than once
// their view is drawn. The listening goes before the list's request and the list is asked for
// without waiting on it: the core takes the two in that order, so no event between them is lost.
interface InizioChat {
  ascoltato: Promise<unknown>;
  elenco: Promise<unknown>;
}
const iniziaLeChat = (): InizioChat => {
  const raccolta = new Raccolta(async (eventi) => {
    for (const e of eventi) {
      if (e.type === "error" && e.codice === kMagazzinoGuasto) {
        magazzinoGuasto.segna(new ErroreComando(String(e.detail), kMagazzinoGuasto, (e.pezzi as string[] | undefined) ?? []));
      }
      if (e.type === "disconnected") setTimeout(() => void connetti(), 2000);
      if (e.type === "archivio_avanzamento") avanzamentoArchivio(Number(e.fatti), Number(e.totale));
      if (e.type === "registro_chiamate_cambiato") void errori.segnala(registroCambiato);
      if (e.type === "group_left" && e.rifiuto === true) aggiuntaRifiutata(String(e.group_id), String(e.who));
      if (kEventiDiAllarme.has(e.type)) void errori.segnala(() => allarme.leggi());
      if (e.type === "group_vote" && sondaggi.voti.has(String(e.message_uid))) {
        void errori.segnala(() => sondaggi.leggi(String(e.group_id), String(e.message_uid)));
      }
    }
    await errori.segnala(async () => {
      await negozio.eventi(eventi);
      await segnaLetti();
      await segnaLettiGruppo();
    });
  });
  const ascoltato = ascolta((eventi) => raccolta.metti(eventi));
  // A link the program refused to open: the window says why, where it shows what went wrong.
  void window.morvane.ascolta("link-rifiutato", (dati) => errori.mostra(percheNonSiApre((dati as unknown as {motivo?: unknown}).motivo)));
  // A link clicked is a new act: an earlier refusal goes before the question for this one is asked.
  document.addEventListener("click", (e) => {
    if (e.target instanceof Element && e.target.closest("a.link")) errori.togli();
  }, true);
  const elenco = errori.segnala(async () => {
    await negozio.leggiElenco();
    // The start's split in the bench: the list read, before it is drawn.
    performance.mark("elenco-letto");
    void spazza();
    await negozio.leggiGruppi();
  });
  return {ascoltato, elenco};
};

// The panels share one scroll box, and a panel with a result line scrolls its body in a box of its own:
// each opens at its top, never where it or the one before it was scrolled.
const Pannelli = ({children}: {children: ComponentChildren}) => {
  usa(pannello);
  const scatola = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!scatola.current) return;
    scatola.current.scrollTop = 0;
    for (const corpo of scatola.current.querySelectorAll(".corpo-del-pannello")) corpo.scrollTop = 0;
  }, [pannello.aperto]);
  return <div id="pannello" ref={scatola}>{children}</div>;
};

const Chat = ({inizio}: {inizio: InizioChat}) => {
  usa(negozio, negozio.linea, registro);
  usaScrivania();
  const [indirizzo, mettiIndirizzo] = useState("");
  useEffect(() => {
    void (async () => {
      await inizio.ascoltato;
      // The chat list first, what else the window shows beside it at the same time.
      await Promise.all([
        inizio.elenco,
        (async () => mettiIndirizzo((await errori.sottofondo("mio_nome", () => c.qv_client_me<{username?: string}>(), {})).username ?? ""))(),
        impostazioni.leggiGuasti(),
        errori.segnala(() => registro.leggiPerse()),
        errori.segnala(() => allarme.leggi()),
        errori.segnala(() => liste.leggi()),
      ]);
      await connetti();
    })();
    // Unlocks end when the window loses the focus; coming back shows what is open now. The focus
    // the window takes as it first shows is no coming back: the list is being read for it already.
    let via = false;
    const torna = () => {
      if (!via) return;
      via = false;
      void errori.segnala(async () => {
        await negozio.leggiElenco();
        await negozio.leggiGruppi();
        await rileggiAperta();
        await segnaLetti();
        await segnaLettiGruppo();
      });
    };
    const lascia = () => {
      via = true;
      setTimeout(() => void errori.segnala(rileggiAperta), 500);
    };
    window.addEventListener("focus", torna);
    window.addEventListener("blur", lascia);
    return () => {
      window.removeEventListener("focus", torna);
      window.removeEventListener("blur", lascia);
    };
  }, []);
  return (
    <section id="chat">
      <header id="testata">
        <h1>Morvane</h1>
        <p id="indirizzo">{indirizzo}</p>
        <p id="connessione" data-connesso={String(negozio.linea.stato === "connesso")}>
          {kTestoDellaLinea[negozio.linea.stato]}</p>
        <nav>
          <button id="apri-invito" type="button" onClick={azione(apriMioInvito)}>{testi.ilMioInvito}</button>
          <button id="apri-incolla" type="button" onClick={() => pannello.apri("pannello-incolla")}>{testi.incollaUnInvito}</button>
          <button id="apri-chiamate" type="button" onClick={azione(apriRegistro)}>
            {registro.perse ? `${testi.chiamate} (${registro.perse})` : testi.chiamate}</button>
          <button id="apri-impostazioni" type="button" onClick={azione(apriImpostazioni)}>{testi.impostazioni}</button>
        </nav>
      </header>
      <Errore />
      <AvvisoKt />
      <StrisciaChiave />
      <AvvisiDellaScrivania />
      <AvvisoGuasti />
      <div id="corpo">
        <Elenco />
        <Pannelli>
          <PannelloInvito />
          <PannelloIncolla />
          <PannelloImpostazioni />
          <PannelloNuovoGruppo />
          <Gruppo />
          <Conversazione />
          <PannelloContatto />
          <PannelloChiamate />
        </Pannelli>
      </div>
    </section>
  );
};

const Finestra = () => {
  const [tappa, metti] = useState<Tappa>("attesa");
  const [perche, mettiPerche] = useState("");
  const [serve, mettiServe] = useState<"passphrase" | "collega" | null>(null);
  const [inizio, mettiInizio] = useState<InizioChat | null>(null);
  const [guasto, mettiGuasto] = useState<string | null>(null);
  const avanti = async (dopo: "passphrase" | "collega" | null) => {
    try {
      if (dopo === null && (await c.desktop_stato_della_passphrase<{serve: boolean}>()).serve) {
        mettiServe("passphrase");
        metti("chiedi-passphrase");
        return;
      }
      if (dopo !== "collega") {
        metti("attesa");
        if (!(await c.qv_client_is_registered<boolean>())) {
          mettiServe("collega");
          metti("collega");
          return;
        }
      }
      // Damage a step before the chats met was shown by that step; the chats start on a store that opened.
      magazzinoGuasto.dimentica();
      mettiGuasto(null);
      mettiInizio(iniziaLeChat());
      metti("chat");
    } catch (e) {
      mettiPerche(await spiega(e));
      metti("non-pronto");
    }
  };
  useEffect(() => void avanti(null), []);
  useEffect(() => magazzinoGuasto.ascolta(() => void (async () => mettiGuasto(await spiega(magazzinoGuasto.errore)))()), []);
  // Damage met once the chats are shown ends them, as a damaged store at the open does; before
  // them, the step that met it shows it, with what that step offers.
  const vista: Tappa = tappa === "chat" && guasto !== null ? "non-pronto" : tappa;
  return (
    <main>
      <p id="attesa" hidden={vista !== "attesa"}>{testi.attesa}</p>
      <section id="non-pronto" hidden={vista !== "non-pronto"}><h1>{testi.nonSiApre}</h1>
        <p id="non-pronto-testo">{vista === tappa ? perche : guasto}</p></section>
      {vista === "chiedi-passphrase" && serve === "passphrase" ? <ChiediPassphrase aperto={() => void avanti("passphrase")}
        tolto={() => void avanti("passphrase")} />
        : <section id="chiedi-passphrase" hidden />}
      {vista === "collega" ? <Collega collegato={() => void avanti("collega")} /> : <section id="collega" hidden />}
      {vista === "chat" && inizio ? <Chat inizio={inizio} /> : <section id="chat" hidden />}
    </main>
  );
};

render(<Finestra />, document.getElementById("radice") as HTMLElement);
