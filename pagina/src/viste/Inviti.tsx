// First contact: the invite this account shows (its link and QR), an invite pasted here and
// looked at before it is accepted, and a new group.
import {useState} from "preact/hooks";
import {azione, negozio, pannello, usa} from "../app";
import {c} from "../ponte";
import {testi} from "../testi";
import {apriChat} from "./Conversazione";
import {apriGruppo} from "./Gruppo";
import {Quadretto, type DatiQuadretto} from "./Quadretto";

export const mioInvito = {link: "", quadretto: null as DatiQuadretto | null};

export const PannelloInvito = () => {
  usa(pannello);
  return (
    <section id="pannello-invito" hidden={pannello.aperto !== "pannello-invito"}>
      <h2>{testi.ilMioInvito}</h2>
      <p>{testi.invitoSpiega}</p>
      <Quadretto id="quadretto-invito" dati={mioInvito.quadretto} />
      <pre id="mio-link">{mioInvito.link}</pre>
    </section>
  );
};

export const apriMioInvito = async () => {
  const invito = await c.qv_client_codice_da_mostrare<{link: string; quadretto: DatiQuadretto}>();
  mioInvito.link = invito.link;
  mioInvito.quadretto = invito.quadretto;
  pannello.apri("pannello-invito");
};

interface Vista {
  nome?: string | null;
  nome_istituzionale?: string | null;
  impronta: string;
  mio?: boolean;
}

export const PannelloIncolla = () => {
  usa(pannello);
  const [testo, metti] = useState("");
  const [vista, mettiVista] = useState<Vista | null>(null);
  const [mio, mettiMio] = useState(false);
  return (
    <section id="pannello-incolla" hidden={pannello.aperto !== "pannello-incolla"}>
      <h2>{testi.incollaUnInvito}</h2>
      <form id="modulo-incolla" onSubmit={azione(async () => {
        mettiVista(null);
        const v = await c.qv_client_preview_invite<Vista>({testo: testo.trim()});
        // One's own invite, as this window showed it, is shown for what it is: accepting it would only fail.
        mettiMio(mioInvito.link !== "" && mioInvito.link.trim() === testo.trim());
        mettiVista(v);
      })}>
        <input id="link-incollato" type="text" autocomplete="off" placeholder="https://…" value={testo}
          onInput={(e) => metti((e.target as HTMLInputElement).value)} />
        <button id="anteprima-invito" type="submit">{testi.guarda}</button>
      </form>
      {vista && (
        <div id="anteprima">
          <p>{testi.invitoDi} <strong id="anteprima-nome" dir="auto">{vista.nome || vista.nome_istituzionale || vista.impronta}</strong></p>
          <p>{testi.impronta} <span id="anteprima-impronta">{vista.impronta}</span></p>
          {mio ? <p id="invito-mio">{testi.invitoMio}</p> : (
            <button id="accetta-invito" type="button" onClick={azione(async () => {
              const {peer} = await c.qv_client_accept_invite<{peer: string}>({testo: testo.trim(), peer: null});
              metti("");
              mettiVista(null);
              await apriChat(peer);
            })}>{testi.accettaEScrivi}</button>
          )}
        </div>
      )}
    </section>
  );
};

export const PannelloNuovoGruppo = () => {
  usa(pannello);
  const [nome, metti] = useState("");
  return (
    <section id="pannello-nuovo-gruppo" hidden={pannello.aperto !== "pannello-nuovo-gruppo"}>
      <h2>{testi.nuovoGruppo}</h2>
      <form id="modulo-nuovo-gruppo" onSubmit={azione(async () => {
        const g = await c.qv_client_create_group<{id: string}>({name: nome});
        metti("");
        await negozio.leggiGruppi();
        await apriGruppo(g.id);
      })}>
        <label for="nome-gruppo">{testi.nomeDelGruppo}</label>
        <input id="nome-gruppo" type="text" autocomplete="off" value={nome} onInput={(e) => metti((e.target as HTMLInputElement).value)} />
        <button id="crea-gruppo" type="submit">{testi.crea}</button>
      </form>
    </section>
  );
};
