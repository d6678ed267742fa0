// The contact page's lower part: a name change to acknowledge, how the chat is delivered and who
// reads it, its discretion settings, and reporting the person (which blocks them too).
import {useLayoutEffect, useState} from "preact/hooks";
import {azione, errori, negozio, pannello} from "../app";
import {c} from "../ponte";
import {Letture} from "../logica/letture";
import type {Chat} from "../logica/negozio";
import {testi} from "../testi";
import {Domanda} from "./Domanda";

interface ChiLegge {
  miei: {id: string; nome_come: string; questo: boolean}[];
  suoi?: {attivi: number; tipi: string[]} | null;
  senza_rete: boolean;
}

interface Discrezione {
  nascosta: boolean;
  chat_bloccata: boolean;
  anteprima?: number | null;
}

const kAnteprime = [testi.anteprimaNomeETesto, testi.anteprimaSoloNome, testi.anteprimaNiente];

// The engine counts at most this many of the last messages into a report.
const kMessaggiSegnalati = 20;

// The contact page's readings as it opens, its upper part's and this part's.
export const lettureDelContatto = new Letture();

export const DelContatto = ({chat, esito}: {chat: Chat; esito: (t: string) => void}) => {
  const [anonima, mettiAnonima] = useState<boolean | null>(null);
  const [chiLegge, mettiChiLegge] = useState<ChiLegge | null>(null);
  const [discrezione, mettiDiscrezione] = useState<Discrezione | null>(null);
  const [motivo, mettiMotivo] = useState("");
  const [chiedi, mettiChiedi] = useState(false);
  const aperto = pannello.aperto === "pannello-contatto";
  useLayoutEffect(() => {
    if (!aperto) return;
    mettiMotivo("");
    void lettureDelContatto.durante(() => errori.segnala(async () => {
      mettiAnonima(await c.qv_client_sealed_delivery<boolean>({peer: chat.peer}));
      mettiChiLegge(await c.qv_client_chi_legge<ChiLegge>({peer: chat.peer}));
      mettiDiscrezione(await c.qv_client_discrezione<Discrezione>({peer: chat.peer}));
    }));
  }, [aperto, chat.peer]);
  return (
    <>
      {chat.nome_cambiato_at_ms ? (
        <p id="nome-cambiato" role="status">
          <span dir="auto">{chat.nome_precedente ? `${testi.primaSiChiamava} ${chat.nome_precedente}` : testi.haCambiatoNome}</span>
          <button id="nome-cambiato-visto" type="button" onClick={azione(async () => {
            await c.qv_client_nome_cambiato_visto({peer: chat.peer});
            await negozio.leggiElenco();
          })}>{testi.hoCapito}</button>
        </p>
      ) : null}
      {anonima !== null && <p id="consegna-anonima">{anonima ? testi.consegnaAnonima : testi.consegnaConMittente}</p>}
      {chiLegge && (
        <div id="chi-legge">
          <h3>{testi.chiLegge}</h3>
          <ul>{chiLegge.miei.map((d) => <li key={d.id} dir="auto">{d.nome_come}{d.questo ? ` (${testi.questoDispositivo})` : ""}</li>)}</ul>
          <p id="suoi-dispositivi">{chiLegge.suoi ? `${testi.suoiDispositivi} ${chiLegge.suoi.attivi}` : testi.suoiDispositiviIgnoti}</p>
        </div>
      )}
      {discrezione && (
        <p id="discrezione">
          {discrezione.nascosta ? `${testi.chatNascosta} · ` : ""}
          {discrezione.chat_bloccata ? `${testi.bloccata} · ` : ""}
          {testi.anteprimaNotifiche} {kAnteprime[discrezione.anteprima ?? 0] ?? ""}
        </p>
      )}
      <form id="modulo-segnala" onSubmit={(e) => {
        e.preventDefault();
        if (motivo.trim()) mettiChiedi(true);
      }}>
        <label for="motivo-segnalazione">{testi.motivoSegnalazione}</label>
        <textarea id="motivo-segnalazione" dir="auto" maxLength={2000} value={motivo}
          onInput={(e) => mettiMotivo((e.target as HTMLTextAreaElement).value)} />
        <button id="segnala" type="submit" disabled={!motivo.trim()}>{testi.segnalaEBlocca}</button>
      </form>
      {chiedi && <Domanda testo={testi.chiediSegnala} no={() => mettiChiedi(false)} si={azione(async () => {
        mettiChiedi(false);
        await c.qv_client_segnala({peer_username: chat.chiave_invio, motivo, quanti_messaggi: kMessaggiSegnalati});
        mettiMotivo("");
        esito(testi.segnalato);
        await negozio.leggiElenco();
      })} />}
    </>
  );
};
