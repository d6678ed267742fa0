// What the window must tell before anything else: a key-transparency alarm until it is read,
// this PC detached from the account, and a store key that only the data folder protects.
import {useEffect, useState} from "preact/hooks";
import {Domanda} from "./Domanda";
import {azione, errori, usa} from "../app";
import {c} from "../ponte";
import {Osservabile} from "../logica/osservabile";
import {nomeDelGiorno, ora} from "../logica/tempo";
import {testoDellaProtezione, type StatoChiave} from "../logica/protezione";
import {testi} from "../testi";

// The events after which the engine may hold a new alarm.
export const kEventiDiAllarme = new Set(["kt_failure", "kt_split_view", "cambio_chiave_non_autorizzato", "kt_no_auditor"]);

class Allarme extends Osservabile {
  testo: string | null = null;
  async leggi() {
    this.testo = await c.qv_client_kt_alarm<string | null>();
    this.cambiato();
  }
  async letto() {
    await c.qv_client_clear_kt_alarm();
    await this.leggi();
  }
}
export const allarme = new Allarme();

// Starting again from the log takes every contact's verified mark away, so it asks first.
export const AvvisoKt = () => {
  usa(allarme);
  const [chiedi, mettiChiedi] = useState(false);
  const [tolti, mettiTolti] = useState<number | null>(null);
  return (
    <section id="avviso-kt" role="alert" hidden={allarme.testo === null}>
      <h2>{testi.allarmeTitolo}</h2>
      <p dir="auto">{allarme.testo ?? ""}</p>
      <button id="allarme-letto" type="button" onClick={azione(() => allarme.letto())}>{testi.hoCapito}</button>
      <button id="riparti-dal-registro" type="button" onClick={() => mettiChiedi(true)}>{testi.ripartiDalRegistro}</button>
      {chiedi && <Domanda testo={testi.chiediRipartiDalRegistro} no={() => mettiChiedi(false)} si={azione(async () => {
        mettiChiedi(false);
        mettiTolti(await c.qv_client_riparti_dal_registro<number>());
        await allarme.leggi();
      })} />}
      {tolti !== null && <p id="verifiche-tolte" role="status">{`${testi.verificheTolte} ${tolti}`}</p>}
    </section>
  );
};

// Read as the window starts and again once a passphrase is set, for the notice and the settings alike.
class ChiaveDellArchivio extends Osservabile {
  stato: StatoChiave | null = null;
  async leggi() {
    this.stato = await c.desktop_stato_della_chiave<StatoChiave>();
    this.cambiato();
  }
}
export const chiaveDellArchivio = new ChiaveDellArchivio();

export const StrisciaChiave = () => {
  usa(chiaveDellArchivio);
  useEffect(() => void errori.segnala(() => chiaveDellArchivio.leggi()), []);
  const stato = chiaveDellArchivio.stato;
  if (!stato?.striscia) return null;
  return (
    <p id="striscia-chiave" role="status">
      <span class="testo-avviso" title={testi.senzaTpmSpiega}>{testoDellaProtezione(stato)} {testi.senzaTpmSpiega}</span>
      <button id="chiudi-striscia-chiave" type="button" onClick={azione(async () => {
        await c.desktop_striscia_senza_tpm_chiusa();
        await chiaveDellArchivio.leggi();
      })}>{testi.hoCapito}</button>
    </p>
  );
};

/** Shown where linking starts again: when, and that the account took this PC off. */
export const AvvisoStaccato = () => {
  const [quando, metti] = useState<number | null>(null);
  useEffect(() => void errori.segnala(async () => metti(await c.qv_client_staccato<number | null>())), []);
  if (quando === null) return null;
  return (
    <p id="avviso-staccato" role="alert">
      {`${testi.staccatoIl} ${nomeDelGiorno(quando, Date.now())} ${ora(quando)}. ${testi.staccatoSpiega}`}
      <button id="staccato-visto" type="button" onClick={azione(async () => {
        await c.qv_client_staccato_visto();
        metti(null);
      })}>{testi.hoCapito}</button>
    </p>
  );
};
