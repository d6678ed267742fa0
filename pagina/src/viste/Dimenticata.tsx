// A passphrase forgotten: the account leaves this PC with everything it held here, once the person
// has typed the word that says they mean it; then the PC can be linked again.
import {useState} from "preact/hooks";
import {spiega} from "../app";
import {c} from "../ponte";
import {testi} from "../testi";

export const PassphraseDimenticata = ({fatto}: {fatto: () => void}) => {
  const [parola, metti] = useState("");
  const [esito, mettiEsito] = useState("");
  return (
    <details id="passphrase-dimenticata">
      <summary>{testi.passphraseDimenticata}</summary>
      <p>{testi.passphraseDimenticataSpiega}</p>
      <form id="modulo-togli-account" onSubmit={async (e) => {
        e.preventDefault();
        if (parola.trim() !== testi.parolaDiConferma) return;
        try {
          if (await c.desktop_togli_a_magazzino_chiuso<boolean>()) fatto();
        } catch (err) {
          mettiEsito(await spiega(err));
        }
      }}>
        <label for="parola-di-conferma">{`${testi.scriviPerConfermare} ${testi.parolaDiConferma}`}</label>
        <input id="parola-di-conferma" type="text" autocomplete="off" value={parola}
          onInput={(e) => metti((e.target as HTMLInputElement).value)} />
        <button id="togli-account" type="submit" disabled={parola.trim() !== testi.parolaDiConferma}>
          {testi.togliAccountDaQuestoPc}</button>
      </form>
      <p id="esito-togli-account" role="status" dir="auto">{esito}</p>
    </details>
  );
};
