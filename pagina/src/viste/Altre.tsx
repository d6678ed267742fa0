// The settings' other sections: privacy, the account's devices, this PC, the invites given, the
// removed contacts and the profile photo.
import {useLayoutEffect, useState} from "preact/hooks";
import {archivio, azione, errori, negozio, nomeDelDispositivo, nomeDellaChat, pannello, usa} from "../app";
import {Letture} from "../logica/letture";
import {c} from "../ponte";
import {nomeDelGiorno, ora, quando} from "../logica/tempo";
import {testi} from "../testi";
import {testoDellaProtezione} from "../logica/protezione";
import {chiaveDellArchivio} from "./Avvisi";
import {Domanda} from "./Domanda";

const kChi: [string, string][] = [["nessuno", testi.nessuno], ["conosciuti", testi.conosciuti], ["chiunque", testi.chiunque]];

// The settings' readings as they open.
export const inLettura = new Letture();

/** Reads what a section shows each time the settings open, and again once an import has brought
 * what it may show (the photo, the privacy choices, the devices). Started as the opening is drawn, not
 * after the next frame: the panel's own readings may end sooner, and it would say it is settled. */
const alApri = (leggi: () => Promise<void>) => {
  usa(pannello, archivio);
  const aperto = pannello.aperto === "pannello-impostazioni";
  useLayoutEffect(() => {
    if (aperto) void inLettura.durante(() => errori.segnala(leggi));
  }, [aperto, archivio.importati]);
};

const Scelta = ({id, etichetta, valore, cambia}: {id: string; etichetta: string; valore: string; cambia: (v: string) => void}) => (
  <p>
    <label for={id}>{etichetta}</label>
    <select id={id} value={valore} onChange={(e) => cambia((e.target as HTMLSelectElement).value)}>
      {kChi.map(([v, t]) => <option key={v} value={v}>{t}</option>)}
    </select>
  </p>
);

const Casella = ({id, etichetta, acceso, cambia}: {id: string; etichetta: string; acceso: boolean; cambia: (v: boolean) => void}) => (
  <p class="casella">
    <input id={id} type="checkbox" checked={acceso} onChange={(e) => cambia((e.target as HTMLInputElement).checked)} />
    <label for={id}>{etichetta}</label>
  </p>
);

export const Privacy = ({esito}: {esito: (t: string) => void}) => {
  const [chiama, mettiChiama] = useState("conosciuti");
  const [aggiunge, mettiAggiunge] = useState("conosciuti");
  const [server, mettiServer] = useState(false);
  const [permesso, mettiPermesso] = useState(false);
  // First contact's doors and permissions: the permission-only switch means nothing while they are off.
  const [primoContatto, mettiPrimoContatto] = useState(false);
  const [porta, mettiPorta] = useState(false);
  const [codice, mettiCodice] = useState("");
  alApri(async () => {
    mettiChiama(await c.qv_client_chi_puo_chiamarmi<string>());
    mettiAggiunge(await c.qv_client_chi_puo_aggiungermi_ai_gruppi<string>());
    mettiServer(await c.qv_client_passa_dal_server<boolean>());
    mettiPermesso(await c.qv_client_solo_chi_ha_un_mio_permesso<boolean>());
    mettiPrimoContatto(await c.qv_client_primo_contatto_attivo<boolean>());
    mettiPorta(await c.qv_client_porta_dei_gruppi<boolean>());
    // The code is the account's, read from the service when need be: without it the line is left out.
    mettiCodice(await errori.sottofondo("codice_del_mio_gruppo", () => c.qv_client_codice_del_mio_gruppo<string>(), ""));
  });
  const salva = (fatto: () => Promise<unknown>) => azione(async () => {
    await fatto();
    esito(testi.privacySalvata);
  })();
  return (
    <fieldset id="privacy">
      <legend>{testi.privacy}</legend>
      <Scelta id="chi-chiama" etichetta={testi.chiPuoChiamarmi} valore={chiama}
        cambia={(v) => salva(async () => { await c.qv_client_set_chi_puo_chiamarmi({chi: v}); mettiChiama(v); })} />
      <Scelta id="chi-aggiunge" etichetta={testi.chiPuoAggiungermi} valore={aggiunge}
        cambia={(v) => salva(async () => { await c.qv_client_set_chi_puo_aggiungermi_ai_gruppi({chi: v}); mettiAggiunge(v); })} />
      <Casella id="passa-dal-server" etichetta={testi.passaDalServer} acceso={server}
        cambia={(v) => salva(async () => { await c.qv_client_set_passa_dal_server({si: v}); mettiServer(v); })} />
      {primoContatto ? <Casella id="solo-con-permesso" etichetta={testi.soloConPermesso} acceso={permesso}
        cambia={(v) => salva(async () => { await c.qv_client_imposta_solo_chi_ha_un_mio_permesso({acceso: v}); mettiPermesso(v); })} />
        : <p id="primo-contatto-spento">{testi.primoContattoSpento}</p>}
      {/* Only switching the door off is carried out: what the engine holds afterwards is shown. */}
      <Casella id="porta-dei-gruppi" etichetta={testi.portaDeiGruppi} acceso={porta}
        cambia={(v) => salva(async () => {
          await c.qv_client_imposta_porta_dei_gruppi({accesa: v});
          mettiPorta(await c.qv_client_porta_dei_gruppi<boolean>());
        })} />
      {codice && (
        <p>
          {testi.codiceDeiGruppi} <code id="codice-dei-gruppi">{codice}</code>
          <button id="copia-codice-dei-gruppi" type="button" onClick={azione(async () => {
            if (await c.desktop_copia<boolean>({testo: codice})) esito(testi.copiato);
          })}>{testi.copia}</button>
        </p>
      )}
    </fieldset>
  );
};

interface Dispositivo {
  id: string;
  nome: string;
  nome_come: string;
  modello?: string | null;
  aggiunto_ms: number;
  revocato_ms?: number | null;
  questo: boolean;
}

// A PC is of the kind the account knows as "another device": only its name is this PC's own.
const kTipoDelPc = "altro";

export const Dispositivi = () => {
  const [elenco, metti] = useState<Dispositivo[]>([]);
  const [nome, mettiNome] = useState("");
  const [esito, mettiEsito] = useState("");
  const [questo, mettiQuesto] = useState("");
  const [chiediDimentica, mettiChiediDimentica] = useState(false);
  const leggi = async () => {
    const letti = await c.qv_client_devices<Dispositivo[]>();
    metti(letti);
    return letti;
  };
  alApri(async () => {
    mettiEsito("");
    // The field holds the name this PC goes by, as saved.
    mettiNome((await leggi()).find((d) => d.questo)?.modello ?? "");
    mettiQuesto(await c.qv_client_this_device<string>());
  });
  return (
    <fieldset id="dispositivi">
      <legend>{testi.dispositivi}</legend>
      <form id="modulo-nome-del-pc" onSubmit={azione(async () => {
        const salvato = await c.qv_client_imposta_questo_dispositivo<string>({tipo: kTipoDelPc, modello: nome.trim()});
        mettiNome(salvato);
        mettiEsito(`${testi.nomeDelPcSalvato} ${salvato}`);
        await leggi();
      })}>
        <label for="nome-del-pc">{testi.nomeDelPc}</label>
        <input id="nome-del-pc" dir="auto" maxLength={48} autocomplete="off" value={nome}
          onInput={(e) => mettiNome((e.target as HTMLInputElement).value)} />
        <button id="salva-nome-del-pc" type="submit">{testi.salvaNome}</button>
        <span id="esito-nome-del-pc" role="status" dir="auto">{esito}</span>
      </form>
      <ul id="elenco-dispositivi">
        {elenco.map((d) => (
          <li key={d.id} data-dispositivo={d.id} class={d.revocato_ms ? "revocato" : ""}>
            <span class="nome" dir="auto">{nomeDelDispositivo(d)}</span>
            <span class="piede">{testi.aggiunto} {quando(d.aggiunto_ms, Date.now())}
              {d.revocato_ms ? ` · ${testi.revocato}` : ""}</span>
          </li>
        ))}
      </ul>
      {questo && <p id="id-di-questo-pc">{testi.idDiQuestoPc} <code>{questo}</code></p>}
      <button id="dimentica-questo-pc" type="button" onClick={() => mettiChiediDimentica(true)}>{testi.dimenticaQuestoPc}</button>
      {chiediDimentica && <Domanda testo={testi.chiediDimenticaQuestoPc} no={() => mettiChiediDimentica(false)}
        si={azione(async () => {
          mettiChiediDimentica(false);
          // The store is emptied: the window starts again from linking.
          if (await c.qv_client_dimentica_questo_dispositivo<boolean>()) location.reload();
        })} />}
    </fieldset>
  );
};

interface ValoriPc {
  anteprima: number;
  avvio: boolean;
  vassoio: boolean;
  comprimi: boolean;
}

export const QuestoPc = ({esito}: {esito: (t: string) => void}) => {
  usa(chiaveDellArchivio);
  const [v, metti] = useState<ValoriPc | null>(null);
  const [schede, mettiSchede] = useState(false);
  const [aggiornamenti, mettiAggiornamenti] = useState<{acceso: boolean; disponibili: boolean} | null>(null);
  alApri(async () => {
    metti(await c.desktop_impostazioni_del_pc<ValoriPc>());
    mettiSchede(await c.desktop_anteprime_accese<boolean>({accese: null}));
    await chiaveDellArchivio.leggi();
    mettiAggiornamenti(await c.desktop_aggiornamenti_stato<{acceso: boolean; disponibili: boolean}>());
  });
  const imposta = (cambi: {anteprima?: number; avvio?: boolean; vassoio?: boolean; comprimi?: boolean}) => azione(async () => {
    metti(await c.desktop_imposta_impostazioni_del_pc<ValoriPc>(cambi));
    esito(testi.impostazioniSalvate);
  })();
  if (!v) return null;
  return (
    <fieldset id="questo-pc">
      <legend>{testi.questoPc}</legend>
      <p>
        <label for="anteprima-notifiche">{testi.anteprimaNotifiche}</label>
        <select id="anteprima-notifiche" value={String(v.anteprima)}
          onChange={(e) => imposta({anteprima: Number((e.target as HTMLSelectElement).value)})}>
          <option value="0">{testi.anteprimaNomeETesto}</option>
          <option value="1">{testi.anteprimaSoloNome}</option>
          <option value="2">{testi.anteprimaNiente}</option>
        </select>
      </p>
      <Casella id="avvio-con-il-pc" etichetta={testi.avvioConIlPc} acceso={v.avvio} cambia={(x) => imposta({avvio: x})} />
      <Casella id="resta-nel-vassoio" etichetta={testi.vassoio} acceso={v.vassoio} cambia={(x) => imposta({vassoio: x})} />
      <Casella id="comprimi-immagini" etichetta={testi.comprimiImmagini} acceso={v.comprimi} cambia={(x) => imposta({comprimi: x})} />
      {aggiornamenti?.disponibili && <Casella id="aggiornamenti-automatici" etichetta={testi.aggiornamentiAutomatici}
        acceso={aggiornamenti.acceso} cambia={(x) => azione(async () => {
          await c.desktop_imposta_aggiornamenti({acceso: x});
          mettiAggiornamenti({...aggiornamenti, acceso: x});
          esito(testi.impostazioniSalvate);
        })()} />}
      {aggiornamenti && !aggiornamenti.disponibili && <p id="aggiornamenti-assenti">{testi.aggiornamentiAssenti}</p>}
      <p id="protezione-chiave">{chiaveDellArchivio.stato ? testoDellaProtezione(chiaveDellArchivio.stato) : ""}</p>
      <Casella id="anteprime-dei-link" etichetta={testi.anteprimeDeiLink} acceso={schede} cambia={(x) => azione(async () => {
        mettiSchede(await c.desktop_anteprime_accese<boolean>({accese: x}));
        esito(testi.impostazioniSalvate);
      })()} />
    </fieldset>
  );
};

interface InvitoDato {
  digest: string;
  titolo?: string | null;
  emesso_ms: number;
  specie: string;
  stato: string;
  bottone: string;
  // An invite with a door on the service, which can be withdrawn with or without its requests.
  porta?: boolean;
}

export const InvitiDati = ({esito}: {esito: (t: string) => void}) => {
  const [elenco, metti] = useState<InvitoDato[]>([]);
  const leggi = async () => metti(await c.qv_client_inviti_dati<InvitoDato[]>());
  alApri(leggi);
  return (
    <fieldset id="inviti-dati">
      <legend>{testi.invitiDati}</legend>
      <ul id="elenco-inviti">
        {elenco.length === 0 && <li class="vuota">{testi.nessunInvito}</li>}
        {elenco.map((i) => (
          <li key={i.digest} data-digest={i.digest}>
            <span class="nome" dir="auto">{i.titolo || i.specie}</span>
            <span class="piede">{nomeDelGiorno(i.emesso_ms, Date.now())} {ora(i.emesso_ms)} · {i.stato}</span>
            <button type="button" class="stato-invito" onClick={azione(async () => {
              const ora = await c.qv_client_stato_invito<InvitoDato>({digest: i.digest});
              metti((prima) => prima.map((x) => (x.digest === i.digest ? ora : x)));
            })}>{testi.statoInvito}</button>
            {i.bottone && <button type="button" onClick={azione(async () => {
              await c.qv_client_revoca_invito({digest: i.digest});
              esito(testi.invitoRevocato);
              await leggi();
            })}>{testi.revoca}</button>}
            {i.porta && [false, true].map((con) => (
              <button key={String(con)} type="button" class={con ? "ritira-porta-e-richieste" : "ritira-porta"}
                onClick={azione(async () => {
                  const [ritirate, tolte] = await c.qv_client_ritira_porta<[number, number]>({digest: i.digest, con_le_richieste: con});
                  esito(`${testi.porteRitirate} ${ritirate} · ${testi.richiesteTolte} ${tolte}`);
                  await leggi();
                })}>{con ? testi.ritiraPortaERichieste : testi.ritiraPorta}</button>
            ))}
          </li>
        ))}
      </ul>
    </fieldset>
  );
};

interface Reciso {
  peer: string;
  nome_mostrato?: string | null;
  nome_tagliato?: boolean;
  soprannome?: string | null;
  impronta: string;
  giorni_rimasti: number;
}

// Removed contacts stay restorable until their days run out, or go at once when asked.
export const ContattiEliminati = ({esito}: {esito: (t: string) => void}) => {
  const [elenco, metti] = useState<Reciso[]>([]);
  const leggi = async () => metti(await c.qv_client_contatti_recisi<Reciso[]>());
  alApri(leggi);
  const poi = (fatto: () => Promise<unknown>, detto: string) => azione(async () => {
    await fatto();
    esito(detto);
    await leggi();
    await negozio.leggiElenco();
  });
  if (!elenco.length) return null;
  return (
    <fieldset id="contatti-eliminati">
      <legend>{testi.contattiEliminati}</legend>
      <ul id="elenco-eliminati">
        {elenco.map((r) => (
          <li key={r.peer} data-peer={r.peer}>
            <span class="nome" dir="auto">{nomeDellaChat(r)}</span>
            <span class="piede">{`${testi.siRipristinaPer} ${r.giorni_rimasti} ${r.giorni_rimasti === 1 ? testi.giorno : testi.giorni}`}</span>
            <button type="button" class="ripristina" onClick={poi(() => c.qv_client_ripristina_reciso({peer: r.peer}),
              testi.contattoRipristinato)}>{testi.ripristina}</button>
            <button type="button" class="elimina-ora" onClick={poi(() => c.qv_client_elimina_reciso_ora({peer: r.peer}),
              testi.contattoEliminatoDelTutto)}>{testi.eliminaOra}</button>
          </li>
        ))}
      </ul>
    </fieldset>
  );
};

// The photo others see of this account: chosen from a file, or taken away. Who sees it is a choice
// about the photo there is: without one there is nothing to choose, and the first photo goes to the
// contacts, as the photo's own rules have it.
export const MiaFoto = ({esito}: {esito: (t: string) => void}) => {
  const [c_e, metti] = useState(false);
  const [chi, mettiChi] = useState("contatti");
  const leggi = async () => {
    const stato = await c.qv_client_stato_foto_profilo<{c_e: boolean; chi: string}>();
    metti(stato.c_e);
    mettiChi(stato.chi);
    return stato;
  };
  alApri(async () => {
    await leggi();
  });
  return (
    <fieldset id="mia-foto">
      <legend>{testi.laTuaFoto}</legend>
      <p id="stato-foto">{!c_e ? testi.fotoNo : chi === "contatti" ? testi.fotoAiContatti : testi.fotoANessuno}</p>
      <button id="scegli-foto" type="button" onClick={azione(async () => {
        const scelta = await c.desktop_scegli_file<{id: string} | null>();
        if (!scelta) return;
        await c.qv_client_imposta_foto_profilo({scelta: scelta.id});
        esito(testi.fotoImpostata);
        await leggi();
      })}>{testi.scegliFoto}</button>
      {c_e && <button id="togli-foto" type="button" onClick={azione(async () => {
        await c.qv_client_togli_foto_profilo();
        esito(testi.fotoTolta);
        await leggi();
      })}>{testi.togliFoto}</button>}
      {c_e && <p>
        <label for="chi-vede-la-foto">{testi.chiVedeLaFoto}</label>
        <select id="chi-vede-la-foto" value={chi} onChange={(e) => azione(async () => {
          const scelto = (e.target as HTMLSelectElement).value;
          await c.qv_client_chi_vede_la_mia_foto({chi: scelto});
          // The line and the result say what the engine keeps, which a photo taken away meanwhile leaves unchosen.
          const tenuto = await leggi();
          esito(tenuto.c_e && tenuto.chi === scelto ? testi.privacySalvata : testi.sceltaDellaFotoNonTenuta);
        })()}>
          <option value="contatti">{testi.iMieiContatti}</option>
          <option value="nessuno">{testi.nessuno}</option>
        </select>
      </p>}
    </fieldset>
  );
};
