// Hidden chats: hiding one (behind this PC's passphrase, set here when there is none), and
// finding them again by name, only with the passphrase.
import {useState} from "preact/hooks";
import {azione, esitoPassphrase, negozio, nomeDellaChat, pannello, type EsitoPassphrase} from "../app";
import {c} from "../ponte";
import {testi} from "../testi";
import {apriChat} from "./Conversazione";
import {Esito} from "./Esito";

/** Hides the chat; when this PC needs a new code for it, the passphrase fields ask for one. */
export const Nascondi = ({peer}: {peer: string}) => {
  const [chiedi, mettiChiedi] = useState(false);
  const [attuale, mettiAttuale] = useState("");
  const [nuova, mettiNuova] = useState("");
  const [esito, mettiEsito] = useState("");
  const nascondi = azione(async () => {
    const r = await c.desktop_nascondi_con_codice_nuovo<EsitoPassphrase>({peer, attuale: attuale || null, nuova: nuova || null});
    mettiAttuale("");
    mettiNuova("");
    if (r.esito === "fatto") {
      mettiChiedi(false);
      negozio.chiudi();
      pannello.apri("");
      await negozio.leggiElenco();
    } else if (r.esito === "serve") {
      mettiChiedi(true);
      mettiEsito(testi.nascondiServePassphrase);
    } else {
      mettiEsito(r.esito === "uguale" ? testi.passphraseUguale : esitoPassphrase(r));
    }
  });
  if (!chiedi) return <button id="nascondi-chat" type="button" aria-haspopup="dialog" onClick={nascondi}>{testi.nascondiChat}</button>;
  return (
    <form id="modulo-nascondi" class="inoltro" onSubmit={nascondi}>
      <Esito id="nascondi-esito" testo={esito} />
      <label for="nascondi-attuale">{testi.passphraseAttuale}</label>
      <input id="nascondi-attuale" type="password" autocomplete="off" value={attuale}
        onInput={(e) => mettiAttuale((e.target as HTMLInputElement).value)} />
      <label for="nascondi-nuova">{testi.passphraseNuova}</label>
      <input id="nascondi-nuova" type="password" autocomplete="off" value={nuova}
        onInput={(e) => mettiNuova((e.target as HTMLInputElement).value)} />
      <button id="nascondi-conferma" type="submit">{testi.nascondiChat}</button>
      <button type="button" onClick={() => mettiChiedi(false)}>{testi.annulla}</button>
    </form>
  );
};

interface Rivelate {
  passphrase: EsitoPassphrase;
  chat: {peer: string; chiave_invio: string; nome_mostrato?: string | null; soprannome?: string | null; impronta: string}[];
}

/** Offered under a search whose text may name a hidden chat; nothing is matched before the passphrase. */
export const CercaNascoste = ({cercato}: {cercato: string}) => {
  const [passphrase, metti] = useState("");
  const [trovate, mettiTrovate] = useState<Rivelate["chat"] | null>(null);
  const [esito, mettiEsito] = useState("");
  return (
    <form id="cerca-nascoste" onSubmit={azione(async () => {
      const r = await c.desktop_rivela_nascoste<Rivelate>({cercato, passphrase});
      metti("");
      mettiTrovate(r.chat);
      mettiEsito(r.chat.length ? "" : r.passphrase.esito === "aperto" ? testi.nessunaNascosta : esitoPassphrase(r.passphrase));
    })}>
      <label for="passphrase-nascoste">{testi.cercaTraLeNascoste}</label>
      <input id="passphrase-nascoste" type="password" autocomplete="off" value={passphrase}
        onInput={(e) => metti((e.target as HTMLInputElement).value)} placeholder={testi.passphrase} />
      <button id="rivela-nascoste" type="submit">{testi.cerca}</button>
      <Esito id="esito-nascoste" testo={esito} />
      {trovate && trovate.length > 0 && (
        <ul id="chat-rivelate">
          {trovate.map((x) => (
            <li key={x.peer} data-peer={x.peer} onClick={azione(() => apriChat(x.peer))}>
              <span class="nome" dir="auto">{nomeDellaChat(x)}</span>
            </li>
          ))}
        </ul>
      )}
    </form>
  );
};
