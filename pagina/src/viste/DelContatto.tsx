// The contact page's lower part: a name change to acknowledge, how the chat is delivered and who
// reads it, its discretion settings, blocking the person and reporting them (which blocks them too).
import {useLayoutEffect, useState} from "preact/hooks";
import {azione, errori, negozio, nomeDelDispositivo, pannello} from "../app";
import {c} from "../ponte";
import {Letture} from "../logica/letture";
import {BottoneBlocco} from "./Blocco";
import type {Chat} from "../logica/negozio";
import {testi} from "../testi";
import {Domanda} from "./Domanda";

interface ChiLegge {
  miei: {id: string; nome: string; nome_come: string; modello?: string | null; questo: boolean}[];
  suoi?: {attivi: number; tipi: string[]} | null;
  senza_rete: boolean;
}

interface Discrezione {
  nascosta: boolean;
  chat_bloccata: boolean;
  anteprima?: number | null;
}

const kAnteprime = [testi.anteprimaNomeETesto, testi.anteprimaSoloNome, testi.anteprimaNiente];

// What a report may carry: the service takes a sender of spam, with no text or message of ours.
const kMotivoDellaSegnalazione = "spam";

// The contact page's readings as it opens, its upper part's and this part's.
export const lettureDelContatto = new Letture();

export const DelContatto = ({chat, esito}: {chat: Chat; esito: (t: string) => void}) => {
  const [anonima, mettiAnonima] = useState<boolean | null>(null);
  const [chiLegge, mettiChiLegge] = useState<ChiLegge | null>(null);
  const [discrezione, mettiDiscrezione] = useState<Discrezione | null>(null);
  const [chiedi, mettiChiedi] = useState(false);
  const aperto = pannello.aperto === "pannello-contatto";
  useLayoutEffect(() => {
    if (!aperto) return;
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
          <ul>{chiLegge.miei.map((d) => <li key={d.id} dir="auto">{nomeDelDispositivo(d)}</li>)}</ul>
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
      <p id="blocco">
        <BottoneBlocco id="blocca-contatto" chat={chat} />
        <button id="segnala" type="button" onClick={() => mettiChiedi(true)}>{testi.segnalaEBlocca}</button>
      </p>
      {chiedi && <Domanda testo={testi.chiediSegnala} no={() => mettiChiedi(false)} si={azione(async () => {
        mettiChiedi(false);
        try {
          await c.qv_client_segnala({peer_username: chat.chiave_invio, motivo: kMotivoDellaSegnalazione, quanti_messaggi: 0});
          esito(testi.segnalato);
        } finally {
          // A report the service refused leaves the block made before it.
          await negozio.leggiElenco();
        }
      })} />}
    </>
  );
};
