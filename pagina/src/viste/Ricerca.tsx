// Search through every chat's messages, or only the open chat's or group's; a hit opens its chat
// at its row, marked.
import {useEffect, useState} from "preact/hooks";
import {azione, negozio, pannello, usa} from "../app";
import {chiEDove} from "../logica/nomi";
import {passoNeiTrovati, restanoITrovati} from "../logica/ricerca";
import {c} from "../ponte";
import type {Riga} from "../logica/righe";
import {ora, nomeDelGiorno} from "../logica/tempo";
import {testi} from "../testi";
import {apriChat, statoChat} from "./Conversazione";
import {apriGruppo} from "./Gruppo";
import {CercaNascoste} from "./Nascoste";

type Dove = "ovunque" | "aperta";

// A chat closed with the passphrase shows its lock instead: nothing of its history is read.
const apriAllaRiga = async (r: Riga) => {
  await (r.group_id ? apriGruppo(r.group_id) : apriChat(r.peer));
  if (!r.group_id && statoChat.chiusa) return;
  await negozio.storia?.vaiA(r.uid);
};

export const Ricerca = () => {
  usa(negozio, pannello);
  const [testo, metti] = useState("");
  const [dove, mettiDove] = useState<Dove>("ovunque");
  const aperta = negozio.aperta;
  const [trovati, mettiTrovati] = useState<Riga[] | null>(null);
  // The chat or group a search within one was for: its hits go once another one opens.
  const [diChi, mettiDiChi] = useState("");
  const chiave = aperta ? (aperta.tipo === "chat" ? `chat:${aperta.peer}` : `gruppo:${aperta.id}`) : "";
  // The text the last search was for, when a hidden chat may answer to it.
  const [forseNascosta, mettiForseNascosta] = useState("");
  const restano = restanoITrovati(pannello.aperto);
  useEffect(() => {
    if (restano) return;
    mettiTrovati(null);
    mettiForseNascosta("");
  }, [restano]);
  return (
    <div id="ricerca">
      <form id="modulo-ricerca" role="search" onSubmit={azione(async () => {
        const cercato = testo.trim();
        if (!cercato) {
          mettiTrovati(null);
          mettiForseNascosta("");
          return;
        }
        mettiDiChi(dove === "aperta" && aperta ? chiave : "");
        if (dove === "aperta" && aperta) {
          mettiTrovati(aperta.tipo === "chat" ? await c.qv_client_search_peer<Riga[]>({peer: aperta.peer, query: cercato})
            : await c.qv_client_search_group<Riga[]>({group_id: aperta.id, query: cercato}));
          mettiForseNascosta("");
          return;
        }
        mettiTrovati(await c.qv_client_search<Riga[]>({query: cercato}));
        mettiForseNascosta((await c.qv_client_c_e_una_nascosta<boolean>({cercato})) ? cercato : "");
      })}>
        <input id="cerca" type="search" dir="auto" autocomplete="off" placeholder={testi.cercaNeiMessaggi} value={testo}
          onInput={(e) => metti((e.target as HTMLInputElement).value)} aria-label={testi.cercaNeiMessaggi} />
        {aperta && (
          <select id="cerca-dove" value={dove} aria-label={testi.doveCercare}
            onChange={(e) => mettiDove((e.target as HTMLSelectElement).value as Dove)}>
            <option value="ovunque">{testi.cercaOvunque}</option>
            <option value="aperta">{aperta.tipo === "chat" ? testi.cercaInQuestaChat : testi.cercaInQuestoGruppo}</option>
          </select>
        )}
        <button id="avvia-ricerca" type="submit">{testi.cerca}</button>
      </form>
      {trovati && (!diChi || diChi === chiave) && (
        <ul id="risultati">
          {trovati.length === 0 && <li class="vuota">{testi.nessunRisultato}</li>}
          {trovati.map((r, i) => {
            const {chi, dove} = chiEDove(r, negozio.chatDi(r.peer), r.group_id ? negozio.gruppoDi(r.group_id) : undefined);
            const apri = azione(() => apriAllaRiga(r));
            return (
              <li key={r.uid} data-uid={r.uid} tabIndex={0} role="button" onClick={apri} onKeyDown={(e) => {
                const passo = passoNeiTrovati(e.key, i, trovati.length);
                if (!passo) return;
                e.preventDefault();
                if ("apri" in passo) apri();
                else (e.currentTarget.parentElement?.children[passo.a] as HTMLElement | undefined)?.focus();
              }}>
                <span class="testa">
                  <span class="nome" dir="auto">{chi}</span>
                  {dove && <span class="dove" dir="auto">{dove}</span>}
                </span>
                <span class="corpo" dir="auto">{r.body}</span>
                <span class="piede">{`${nomeDelGiorno(r.at_ms, Date.now())}, ${ora(r.at_ms)}`}</span>
              </li>
            );
          })}
        </ul>
      )}
      {forseNascosta && <CercaNascoste key={forseNascosta} cercato={forseNascosta} />}
    </div>
  );
};
