// First contact: the invite this account shows (its link and QR), an invite pasted here and
// looked at before it is accepted, and a new group.
import {useEffect, useState} from "preact/hooks";
import {azione, errori, negozio, nomeDellaChat, pannello, usa} from "../app";
import {c} from "../ponte";
import {testoDopoGliAppunti} from "../logica/incolla";
import {Osservabile} from "../logica/osservabile";
import {ora} from "../logica/tempo";
import {testi} from "../testi";
import {apriChat} from "./Conversazione";
import {apriGruppo} from "./Gruppo";
import {Quadretto, type DatiQuadretto} from "./Quadretto";

class MioInvito extends Osservabile {
  link = "";
  quadretto: DatiQuadretto | null = null;
  // What the invite shown is: the account's own, one without the name, or one that can be revoked.
  specie: "mio" | "senza_nome" | "revocabile" = "mio";
  metti(invito: {link: string; quadretto: DatiQuadretto}, specie: MioInvito["specie"]) {
    this.link = invito.link;
    this.quadretto = invito.quadretto;
    this.specie = specie;
    this.cambiato();
  }
}
export const mioInvito = new MioInvito();

type Invito = {link: string; quadretto: DatiQuadretto};
const kDurate: [number, string][] = [[86_400_000, testi.perUnGiorno], [604_800_000, testi.perUnaSettimana],
  [2_592_000_000, testi.perTrentaGiorni]];

// An invite with a label, a lifetime and a cap on its uses, listed among the invites given to be revoked.
const Revocabile = () => {
  const [etichetta, mettiEtichetta] = useState("");
  const [durata, mettiDurata] = useState(kDurate[0][0]);
  const [usi, mettiUsi] = useState(1);
  return (
    <form id="modulo-invito-revocabile" onSubmit={azione(async () => {
      mioInvito.metti(await c.qv_client_invito_revocabile<Invito>({etichetta: etichetta.trim(), durata_ms: durata,
        usi_massimi: usi}), "revocabile");
      mettiEtichetta("");
    })}>
      <label for="etichetta-invito">{testi.etichettaInvito}</label>
      <input id="etichetta-invito" dir="auto" autocomplete="off" maxLength={64} value={etichetta}
        onInput={(e) => mettiEtichetta((e.target as HTMLInputElement).value)} />
      <select id="durata-invito" aria-label={testi.durataInvito} value={String(durata)}
        onChange={(e) => mettiDurata(Number((e.target as HTMLSelectElement).value))}>
        {kDurate.map(([ms, t]) => <option key={ms} value={String(ms)}>{t}</option>)}
      </select>
      <label for="usi-invito">{testi.usiInvito}</label>
      <input id="usi-invito" type="number" min={1} max={1000} value={String(usi)}
        onInput={(e) => mettiUsi(Math.min(1000, Math.max(1, Number((e.target as HTMLInputElement).value) || 1)))} />
      <button id="crea-invito-revocabile" type="submit">{testi.creaInvitoRevocabile}</button>
    </form>
  );
};

export const PannelloInvito = () => {
  usa(pannello, mioInvito);
  const [copiato, mettiCopiato] = useState(false);
  useEffect(() => mettiCopiato(false), [mioInvito.link]);
  return (
    <section id="pannello-invito" hidden={pannello.aperto !== "pannello-invito"}>
      <h2>{testi.ilMioInvito}</h2>
      <p>{mioInvito.specie === "senza_nome" ? testi.invitoSenzaNomeSpiega
        : mioInvito.specie === "revocabile" ? testi.invitoRevocabileSpiega : testi.invitoSpiega}</p>
      <Quadretto id="quadretto-invito" dati={mioInvito.quadretto} />
      <pre id="mio-link">{mioInvito.link}</pre>
      <p>
        <button id="copia-mio-link" type="button" disabled={!mioInvito.link} onClick={azione(async () => {
          if (await c.desktop_copia<boolean>({testo: mioInvito.link})) mettiCopiato(true);
        })}>{testi.copia}</button>
        {copiato && <span id="mio-link-copiato" role="status"> {testi.copiato}</span>}
      </p>
      <p>
        <button id="invito-con-nome" type="button" onClick={azione(apriMioInvito)}>{testi.invitoConNome}</button>
        <button id="invito-senza-nome" type="button" onClick={azione(async () => {
          mioInvito.metti(await c.qv_client_my_invite_senza_nome<Invito>(), "senza_nome");
        })}>{testi.invitoSenzaNome}</button>
      </p>
      <Revocabile />
      <Dettare />
    </section>
  );
};

interface Cifre {
  cifre: string;
  // The same digits spelled out, to be read aloud.
  compitate: string;
  scade_ms: number;
  tentativi: number;
}

// Nine digits to read out to someone beside one, for as long as they last: the open ones, or new ones.
const Dettare = () => {
  const [cifre, metti] = useState<Cifre | null>(null);
  return (
    <div id="da-dettare">
      <button id="cifre-da-dettare" type="button" onClick={azione(async () => metti(await c.qv_client_cifre_da_dettare<Cifre>()))}>
        {testi.codiceDaDettare}</button>
      {cifre && <button id="cifre-nuove" type="button" onClick={azione(async () => {
        await c.qv_client_detta_invito();
        metti(await c.qv_client_cifre_da_dettare<Cifre>());
      })}>{testi.cifreNuove}</button>}
      {cifre && (
        <p>
          <strong id="cifre-dettate">{cifre.cifre}</strong> <span id="cifre-compitate" dir="auto">{cifre.compitate}</span>
          <span class="piede"> {testi.valeFinoAlle} {ora(cifre.scade_ms)} · {cifre.tentativi} {testi.tentativi}</span>
        </p>
      )}
    </div>
  );
};

export const apriMioInvito = async () => {
  mioInvito.metti(await c.qv_client_codice_da_mostrare<Invito>(), "mio");
  pannello.apri("pannello-invito");
};

interface Vista {
  nome?: string | null;
  nome_istituzionale?: string | null;
  impronta: string;
  mio?: boolean;
}

interface RecisoDellInvito {
  peer: string;
  recuperabile: boolean;
  contatto?: {nome_mostrato?: string | null; nome_tagliato?: boolean; soprannome?: string | null; impronta: string} | null;
  // The invite the digits opened, held aside until it is accepted or forgotten.
  da_parte: boolean;
}

/** An invite or digits of someone removed from the contacts: they may be restored instead, or the invite forgotten. */
export const Reciso = ({r, avanti, chiudi}: {r: RecisoDellInvito; avanti: () => Promise<void>; chiudi: () => void}) => (
  <div id="invito-di-reciso" role="alertdialog">
    <p>{testi.invitoDiReciso} <strong dir="auto">{(r.contatto && nomeDellaChat(r.contatto)) || r.peer}</strong></p>
    {r.recuperabile && <button id="ripristina-reciso" type="button" onClick={azione(async () => {
      await c.qv_client_ripristina_reciso({peer: r.peer});
      if (r.da_parte) await c.desktop_dimentica_invito_messo_da_parte();
      chiudi();
      await negozio.leggiElenco();
      await apriChat(r.peer);
    })}>{testi.ripristinaIlContatto}</button>}
    <button id="accetta-lo-stesso" type="button" onClick={azione(async () => {
      chiudi();
      await avanti();
    })}>{testi.accettaLoStesso}</button>
    <button id="lascia-l-invito" type="button" onClick={azione(async () => {
      if (r.da_parte) await c.desktop_dimentica_invito_messo_da_parte();
      chiudi();
    })}>{testi.annulla}</button>
  </div>
);

const recisoDi = (testo: string) => c.qv_client_reciso_dell_invito<RecisoDellInvito | null>({testo});

// The digits someone reads out: they open their invite and its chat; a failure tells the tries left.
const CifreDettate = () => {
  const [testo, metti] = useState("");
  const [rimasti, mettiRimasti] = useState<number | null>(null);
  const [reciso, mettiReciso] = useState<RecisoDellInvito | null>(null);
  const accetta = async () => {
    const {peer} = await c.qv_client_accetta_cifre_dettate<{peer: string}>({testo: testo.trim()});
    metti("");
    await apriChat(peer);
  };
  return (
    <>
    <form id="modulo-cifre" onSubmit={azione(async () => {
      mettiRimasti(null);
      try {
        // Digits the engine has not looked up yet name nobody: the accepting says what is wrong with them.
        const r = await recisoDi(testo.trim()).catch(() => null);
        if (r) {
          mettiReciso(r);
          return;
        }
        await accetta();
      } catch (e) {
        mettiRimasti(await errori.sottofondo("tentativi_rimasti", () => c.qv_client_tentativi_dettati_rimasti<number | null>(), null));
        throw e;
      }
    })}>
      <label for="cifre-sentite">{testi.cifreSentite}</label>
      <input id="cifre-sentite" type="text" inputMode="numeric" autocomplete="off" value={testo}
        onInput={(e) => metti((e.target as HTMLInputElement).value)} />
      <button id="accetta-cifre" type="submit">{testi.accettaEScrivi}</button>
      {rimasti !== null && <span id="tentativi-rimasti">{rimasti} {testi.tentativiRimasti}</span>}
    </form>
    {reciso && <Reciso r={reciso} avanti={accetta} chiudi={() => mettiReciso(null)} />}
    </>
  );
};

interface SchedaDelGruppo {
  nome?: string | null;
  chi?: string | null;
  nome_istituzionale?: string | null;
  codice: string;
  scaduto: boolean;
  gia_dentro: boolean;
  fra_le_richieste: boolean;
  // Given back with the link: only the card shown last lets one join.
  impronta: string;
}

// A group's link pasted: its card (who shares it, the code to compare with theirs) and the way in.
const CartaDelGruppo = ({testo, scheda, fatto}: {testo: string; scheda: SchedaDelGruppo; fatto: () => void}) => {
  const [esito, mettiEsito] = useState("");
  const puo = !scheda.scaduto && !scheda.gia_dentro && !scheda.fra_le_richieste;
  return (
    <div id="scheda-gruppo">
      <p><strong id="scheda-gruppo-nome" dir="auto">{scheda.nome || testi.gruppoSenzaNome}</strong></p>
      {(scheda.chi || scheda.nome_istituzionale) && <p>{testi.condivisoDa} <span dir="auto">{scheda.chi || scheda.nome_istituzionale}</span></p>}
      <p>{testi.codiceDelLink} <span id="scheda-gruppo-codice">{scheda.codice}</span></p>
      {scheda.scaduto && <p>{testi.linkScaduto}</p>}
      {scheda.gia_dentro && <p>{testi.giaNelGruppo}</p>}
      {scheda.fra_le_richieste && <p>{testi.gruppoFraLeRichieste}</p>}
      {puo && <button id="entra-nel-gruppo" type="button" onClick={azione(async () => {
        const {nome} = await c.qv_client_join_group_with_link<{nome: string | null}>({testo, impronta: scheda.impronta});
        mettiEsito(`${testi.entratoNelGruppo} ${nome ?? scheda.nome ?? ""}`.trim());
        await negozio.leggiGruppi();
        fatto();
      })}>{testi.entraNelGruppo}</button>}
      <p id="esito-scheda-gruppo" role="status" dir="auto">{esito}</p>
    </div>
  );
};

export const PannelloIncolla = () => {
  usa(pannello);
  const [testo, metti] = useState("");
  const [vista, mettiVista] = useState<Vista | null>(null);
  const [gruppo, mettiGruppo] = useState<{testo: string; scheda: SchedaDelGruppo} | null>(null);
  const [mio, mettiMio] = useState(false);
  const [reciso, mettiReciso] = useState<RecisoDellInvito | null>(null);
  const aperto = pannello.aperto === "pannello-incolla";
  // An invite copied before the panel opened is put in the field, and leaves the clipboard.
  useEffect(() => {
    if (!aperto) return;
    void errori.segnala(async () => {
      const trovato = await c.desktop_ho_un_invito<string | null>();
      metti((scritto) => testoDopoGliAppunti(scritto, trovato));
    });
  }, [aperto]);
  const accetta = async () => {
    const {peer} = await c.qv_client_accept_invite<{peer: string}>({testo: testo.trim(), peer: null});
    metti("");
    mettiVista(null);
    await apriChat(peer);
  };
  return (
    <section id="pannello-incolla" hidden={pannello.aperto !== "pannello-incolla"}>
      <h2>{testi.incollaUnInvito}</h2>
      <form id="modulo-incolla" onSubmit={azione(async () => {
        mettiVista(null);
        mettiGruppo(null);
        const t = testo.trim();
        if ((await c.qv_cifre_reggono<{di_gruppo: boolean}>({testo: t})).di_gruppo) {
          mettiGruppo({testo: t, scheda: await c.desktop_anteprima_link_di_gruppo<SchedaDelGruppo>({testo: t})});
          return;
        }
        const v = await c.qv_client_preview_invite<Vista>({testo: t});
        // One's own invite, as this window showed it, is shown for what it is: accepting it would only fail.
        mettiMio(mioInvito.link !== "" && mioInvito.link.trim() === testo.trim());
        mettiVista(v);
      })}>
        <input id="link-incollato" type="text" autocomplete="off" placeholder="https://…" value={testo}
          onInput={(e) => metti((e.target as HTMLInputElement).value)} />
        <button id="anteprima-invito" type="submit">{testi.guarda}</button>
      </form>
      <CifreDettate />
      {gruppo && <CartaDelGruppo key={gruppo.scheda.impronta} testo={gruppo.testo} scheda={gruppo.scheda} fatto={() => metti("")} />}
      {vista && (
        <div id="anteprima">
          <p>{testi.invitoDi} <strong id="anteprima-nome" dir="auto">{vista.nome || vista.nome_istituzionale || vista.impronta}</strong></p>
          <p>{testi.impronta} <span id="anteprima-impronta">{vista.impronta}</span></p>
          {mio ? <p id="invito-mio">{testi.invitoMio}</p> : (
            <button id="accetta-invito" type="button" onClick={azione(async () => {
              const r = await recisoDi(testo.trim());
              if (r) mettiReciso(r);
              else await accetta();
            })}>{testi.accettaEScrivi}</button>
          )}
          {reciso && <Reciso r={reciso} avanti={accetta} chiudi={() => mettiReciso(null)} />}
        </div>
      )}
    </section>
  );
};

export const PannelloNuovoGruppo = () => {
  usa(pannello);
  const [nome, metti] = useState("");
  // A group others move into: the people expected, for its waiting room.
  const [attesi, mettiAttesi] = useState(0);
  return (
    <section id="pannello-nuovo-gruppo" hidden={pannello.aperto !== "pannello-nuovo-gruppo"}>
      <h2>{testi.nuovoGruppo}</h2>
      <form id="modulo-nuovo-gruppo" onSubmit={azione(async () => {
        const g = attesi > 0 ? await c.qv_client_sposta_gruppo<{id: string}>({name: nome, dichiarati: attesi})
          : await c.qv_client_create_group<{id: string}>({name: nome});
        metti("");
        mettiAttesi(0);
        await negozio.leggiGruppi();
        await apriGruppo(g.id);
      })}>
        <label for="nome-gruppo">{testi.nomeDelGruppo}</label>
        <input id="nome-gruppo" type="text" autocomplete="off" value={nome} onInput={(e) => metti((e.target as HTMLInputElement).value)} />
        <label for="persone-attese">{testi.personeAttese}</label>
        <input id="persone-attese" type="number" min={0} max={1000} value={String(attesi)}
          onInput={(e) => mettiAttesi(Math.min(1000, Math.max(0, Math.floor(Number((e.target as HTMLInputElement).value) || 0))))} />
        <button id="crea-gruppo" type="submit">{testi.crea}</button>
      </form>
    </section>
  );
};
