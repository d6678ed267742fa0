// A contact's card sent into the open chat: any other chat that is not a request.
import {useState} from "preact/hooks";
import {azione, negozio, nomeDellaChat} from "../app";
import {c} from "../ponte";
import {testi} from "../testi";

export const Condividi = ({verso, fatto}: {verso: string; fatto: () => Promise<void>}) => {
  const [aperto, apri] = useState(false);
  const chi = negozio.elenco.filter((x) => !x.richiesta && x.chiave_invio !== verso && !x.chat_bloccata);
  const [scelta, metti] = useState("");
  if (!aperto) {
    return <button id="condividi-contatto" type="button" disabled={!chi.length} onClick={() => apri(true)}>{testi.condividiContatto}</button>;
  }
  const scelto = chi.find((x) => x.peer === scelta) ?? chi[0];
  return (
    <span id="condivisione">
      <select id="contatto-da-condividere" aria-label={testi.condividiContatto} value={scelto?.peer ?? ""}
        onChange={(e) => metti((e.target as HTMLSelectElement).value)}>
        {chi.map((x) => <option key={x.peer} value={x.peer}>{nomeDellaChat(x)}</option>)}
      </select>
      <button id="condividi-conferma" type="button" disabled={!scelto} onClick={azione(async () => {
        if (!scelto) return;
        await c.qv_client_share_contact({peer_username: verso, contatto_canonical: scelto.peer});
        apri(false);
        await fatto();
      })}>{testi.invia}</button>
      <button type="button" onClick={() => apri(false)}>{testi.annulla}</button>
    </span>
  );
};
