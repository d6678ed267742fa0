// A contact's page: the name it shows, a nickname of one's own, the safety number and its
// verification, and the chat's message timer.
import {useLayoutEffect, useState} from "preact/hooks";
import {azione, errori, liste, negozio, nomeDellaChat, nomeUtenteDaMostrare, pannello, usa} from "../app";
import {c} from "../ponte";
import {testi} from "../testi";
import {DelContatto, lettureDelContatto} from "./DelContatto";
import {Domanda} from "./Domanda";
import {ConEsito} from "./Esito";
import {sceltiQui} from "./Fascia";

export const kTempi: [number, string][] = [
  [0, testi.tempoSpento], [300, testi.tempoCinqueMinuti], [3600, testi.tempoOra], [86400, testi.tempoGiorno], [604800, testi.tempoSettimana],
];

export const PannelloContatto = () => {
  usa(negozio, pannello, liste, lettureDelContatto);
  const a = negozio.aperta;
  const peer = a?.tipo === "chat" ? a.peer : "";
  const chat = peer ? negozio.chatDi(peer) : undefined;
  const [soprannome, mettiSoprannome] = useState("");
  const [numero, mettiNumero] = useState("");
  const [tempo, mettiTempo] = useState(0);
  const [esito, mettiEsito] = useState("");
  const [suo, mettiSuo] = useState("");
  const [chiediElimina, mettiChiediElimina] = useState(false);
  // Screenshots refused in this chat, by this account or by the other person.
  const [schermate, mettiSchermate] = useState<{mio: boolean; suo: boolean} | null>(null);
  const aperto = pannello.aperto === "pannello-contatto";
  // Started as the opening is drawn, so that the page is busy from its first frame.
  useLayoutEffect(() => {
    if (!aperto || !chat) return;
    mettiSoprannome(chat.soprannome ?? "");
    mettiEsito("");
    void lettureDelContatto.durante(() => errori.segnala(async () => {
      mettiNumero(await c.qv_client_safety_number<string>({peer: chat.peer}));
      mettiTempo(await c.qv_client_disappearing<number>({peer_canonical: chat.peer}));
      mettiSchermate(await c.qv_client_niente_schermate<{mio: boolean; suo: boolean}>({peer_canonical: chat.peer}));
    }));
  }, [aperto, chat?.peer]);
  if (!chat) return <section id="pannello-contatto" hidden />;
  return (
    <section id="pannello-contatto" hidden={!aperto} aria-busy={lettureDelContatto.quante > 0}>
      <ConEsito id="esito-contatto" testo={esito}>
        <h2 id="nome-contatto" dir="auto">{nomeDellaChat(chat)}</h2>
        <p class="indirizzo" dir="auto" hidden={!nomeUtenteDaMostrare(chat.chiave_invio)}>{nomeUtenteDaMostrare(chat.chiave_invio)}</p>
        <form id="modulo-soprannome" onSubmit={azione(async () => {
          await c.qv_client_imposta_soprannome({peer: chat.peer, nome: soprannome});
          mettiEsito(testi.soprannomeSalvato);
          await negozio.leggiElenco();
        })}>
          <label for="soprannome">{testi.soprannome}</label>
          <input id="soprannome" type="text" dir="auto" autocomplete="off" value={soprannome}
            onInput={(e) => mettiSoprannome((e.target as HTMLInputElement).value)} />
          <button id="salva-soprannome" type="submit">{testi.salvaSoprannome}</button>
        </form>
        <h3>{testi.numeroDiSicurezza}</h3>
        <pre id="numero-di-sicurezza">{numero}</pre>
        {chat.verified ? (
          <p>
            <span id="verificato">{testi.verificato} ✓ </span>
            <button id="togli-verifica" type="button" onClick={azione(async () => {
              await c.qv_client_set_verified({peer: chat.peer, verified: false});
              await negozio.leggiElenco();
            })}>{testi.togliVerificato}</button>
          </p>
        ) : (
          // The mark is set only by the number the other person reads out matching this one.
          <form id="modulo-verifica" onSubmit={azione(async () => {
            const uguale = await c.qv_client_conferma_numero<boolean>({peer: chat.peer, numero: suo});
            mettiEsito(uguale ? testi.numeroVerificato : testi.numeroDiverso);
            if (uguale) mettiSuo("");
            await negozio.leggiElenco();
          })}>
            <label for="numero-dell-altro">{testi.numeroDellAltro}</label>
            <input id="numero-dell-altro" type="text" autocomplete="off" inputMode="numeric" value={suo}
              onInput={(e) => mettiSuo((e.target as HTMLInputElement).value)} />
            <button id="verifica" type="submit">{testi.segnaVerificato}</button>
          </form>
        )}
        <label for="tempo-messaggi">{testi.messaggiATempo}</label>
        <select id="tempo-messaggi" value={String(tempo)} onChange={azione(async () => {
          const el = document.getElementById("tempo-messaggi") as HTMLSelectElement;
          const secondi = Number(el.value);
          await c.qv_client_set_disappearing({peer_username: chat.chiave_invio, seconds: secondi});
          sceltiQui.metti(chat.peer, secondi);
          mettiTempo(secondi);
          mettiEsito(testi.tempoImpostato);
        })}>
          {kTempi.map(([s, t]) => <option key={s} value={String(s)}>{t}</option>)}
          {!kTempi.some(([s]) => s === tempo) && <option value={String(tempo)}>{`${tempo} ${testi.secondi}`}</option>}
        </select>
        {schermate && (
          <p>
            <label>
              <input id="niente-schermate" type="checkbox" checked={schermate.mio} onChange={(e) => azione(async () => {
                const attivo = (e.target as HTMLInputElement).checked;
                await c.qv_client_set_niente_schermate({peer_username: chat.chiave_invio, attivo});
                mettiSchermate({...schermate, mio: attivo});
                mettiEsito(testi.impostazioniSalvate);
              })()} />
              {testi.nienteSchermate}
            </label>
            {schermate.suo && <span id="niente-schermate-suo"> {testi.nienteSchermateSuo}</span>}
          </p>
        )}
        {liste.liste.length > 0 && (
          <fieldset id="liste-del-contatto">
            <legend>{testi.nelleListe}</legend>
            {liste.liste.map((l) => (
              <label key={l.id}>
                <input type="checkbox" data-lista={l.id} checked={l.membri.includes(chat.peer)}
                  onChange={(e) => azione(() => liste.metti(l.id, chat.peer, (e.target as HTMLInputElement).checked))()} />
                <span dir="auto">{l.nome}</span>
              </label>
            ))}
          </fieldset>
        )}
        <DelContatto chat={chat} esito={mettiEsito} />
        <button id="elimina-contatto" type="button" onClick={() => mettiChiediElimina(true)}>{testi.eliminaContatto}</button>
        {chiediElimina && <Domanda testo={testi.chiediEliminaContatto} no={() => mettiChiediElimina(false)} si={azione(async () => {
          mettiChiediElimina(false);
          await c.qv_client_recidi_contatto({peer: chat.peer});
          negozio.chiudi();
          pannello.apri("");
          await negozio.leggiElenco();
        })} />}
        <button id="torna-alla-chat" type="button" onClick={() => pannello.apri("conversazione")}>{testi.chiudi}</button>
      </ConEsito>
    </section>
  );
};
