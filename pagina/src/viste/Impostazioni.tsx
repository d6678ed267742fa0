// The settings: the name others see, this PC's passphrase, the account's archives with their
// progress, and the fault-report switch; the fault-report notice until it is answered.
import {useState} from "preact/hooks";
import {archivio, azione, errori, esitoPassphrase, pannello, usa, type EsitoPassphrase} from "../app";
import {c} from "../ponte";
import {entroIlNome, esitoDelNome} from "../logica/nomi";
import {Osservabile} from "../logica/osservabile";
import {testi} from "../testi";
import {ContattiEliminati, Dispositivi, inLettura, InvitiDati, MiaFoto, Privacy, QuestoPc} from "./Altre";
import {chiaveDellArchivio} from "./Avvisi";
import {ConEsito} from "./Esito";

interface StatoGuasti {
  avviso: boolean;
  acceso: boolean;
}

// An archive's count, and what it left out where it says so.
const esitoDellArchivio = (conteggio: string, nonPortato?: string): string =>
  nonPortato ? `${conteggio}; ${nonPortato}` : conteggio;

class Impostazioni extends Osservabile {
  nome = "";
  // Typed into since the settings opened: the name read from the engine no longer replaces it.
  nomeToccato = false;
  passphrase = false;
  esito = "";
  // Null while reporting is not started in this run: neither the notice nor the switch can say anything true.
  guasti: StatoGuasti | null = null;
  metti(cambi: Partial<Impostazioni>) {
    Object.assign(this, cambi);
    this.cambiato();
  }
  async leggiGuasti() {
    this.metti({guasti: await errori.sottofondo("rapporti_dei_guasti", () => c.qv_guasti_stato<StatoGuasti>(), null)});
  }
  // The name the engine holds, unless the user has typed into the field since the settings opened.
  async leggiNome() {
    const nome = (await errori.sottofondo("mio_nome_mostrato", () => c.qv_client_mio_nome_mostrato<string | null>(), null)) ?? "";
    if (!this.nomeToccato) this.metti({nome});
  }
  async leggiPassphrase() {
    this.metti({passphrase: (await c.desktop_stato_della_passphrase<{impostata: boolean}>()).impostata});
  }
}
export const impostazioni = new Impostazioni();

export const apriImpostazioni = () => inLettura.durante(async () => {
  impostazioni.metti({esito: "", nomeToccato: false});
  pannello.apri("pannello-impostazioni");
  await impostazioni.leggiNome();
  await impostazioni.leggiPassphrase();
  await impostazioni.leggiGuasti();
});

export const AvvisoGuasti = () => {
  usa(impostazioni);
  const rispondi = (acceso: boolean) => azione(async () => {
    await c.qv_guasti_imposta({acceso});
    await c.qv_guasti_avviso_visto();
    await impostazioni.leggiGuasti();
  });
  return (
    <section id="avviso-guasti" role="dialog" aria-labelledby="titolo-avviso-guasti" hidden={!impostazioni.guasti?.avviso}>
      <h2 id="titolo-avviso-guasti">{testi.guastiTitolo}</h2>
      <p title={testi.guastiSpiega}>{testi.guastiSpiega}</p>
      <button id="invia-guasti" type="button" onClick={rispondi(true)}>{testi.inviaRapporti}</button>
      <button id="non-inviare-guasti" type="button" onClick={rispondi(false)}>{testi.nonInviare}</button>
    </section>
  );
};

export const PannelloImpostazioni = () => {
  usa(impostazioni, pannello, archivio, inLettura);
  const [attuale, mettiAttuale] = useState("");
  const [nuova, mettiNuova] = useState("");
  const [scopo, mettiScopo] = useState("backup");
  const [dellArchivio, mettiDellArchivio] = useState("");
  const valore = (metti: (v: string) => void) => (e: Event) => metti((e.target as HTMLInputElement).value);
  // The archive's passphrase is read once and the field emptied before the dialog opens.
  const prendiPassphrase = () => {
    const letta = dellArchivio;
    mettiDellArchivio("");
    return letta;
  };
  const inCorso = archivio.avanzamento !== null;
  const g = impostazioni.guasti;
  return (
    <section id="pannello-impostazioni" hidden={pannello.aperto !== "pannello-impostazioni"} aria-busy={inLettura.quante > 0}>
      <ConEsito id="esito-impostazioni" testo={impostazioni.esito}>
        <h2>{testi.impostazioni}</h2>
        <form id="modulo-nome" onSubmit={azione(async () => {
          const tenuto = await c.qv_client_imposta_nome_mostrato<string>({nome: impostazioni.nome});
          impostazioni.metti({esito: esitoDelNome(impostazioni.nome, tenuto), nome: tenuto});
        })}>
          <label for="mio-nome">{testi.ilTuoNome}</label>
          <input id="mio-nome" type="text" autocomplete="off" dir="auto" value={impostazioni.nome}
            onInput={(e) => {
              const campo = e.target as HTMLInputElement;
              impostazioni.nomeToccato = true;
              const tenuto = entroIlNome(campo.value);
              if (tenuto === campo.value) {
                impostazioni.nome = tenuto;
                return;
              }
              campo.value = tenuto;
              impostazioni.metti({nome: tenuto, esito: testi.nomeAlMassimo});
            }} />
          <button id="salva-nome" type="submit">{testi.salvaNome}</button>
        </form>
        <form id="modulo-passphrase" onSubmit={azione(async () => {
          const esito = await c.desktop_imposta_passphrase<EsitoPassphrase>({attuale: attuale || null, nuova: nuova || null});
          mettiAttuale("");
          mettiNuova("");
          impostazioni.metti({esito: esitoPassphrase(esito)});
          await Promise.all([impostazioni.leggiPassphrase(), chiaveDellArchivio.leggi()]);
        })}>
          <p id="stato-passphrase">{impostazioni.passphrase ? testi.passphraseSi : testi.passphraseNo}</p>
          <label for="passphrase-attuale">{testi.passphraseAttuale}</label>
          <input id="passphrase-attuale" type="password" autocomplete="off" value={attuale} onInput={valore(mettiAttuale)} />
          <label for="passphrase-nuova">{testi.passphraseNuova}</label>
          <input id="passphrase-nuova" type="password" autocomplete="off" value={nuova} onInput={valore(mettiNuova)} />
          <button id="imposta-passphrase" type="submit">{testi.imposta}</button>
        </form>
        <form id="modulo-archivio" onSubmit={azione(async () => {
          const scritto = await archivio.esporta(scopo, prendiPassphrase());
          if (scritto) impostazioni.metti({esito: esitoDellArchivio(`${testi.archivioEsportato} ${scritto.allegati}`, scritto.non_portato)});
        })}>
          <label for="scopo-archivio">{testi.archivioDellAccount}</label>
          <select id="scopo-archivio" value={scopo} onChange={valore(mettiScopo)}>
            <option value="backup">{testi.scopoBackup}</option>
            <option value="device_transfer">{testi.scopoTrasferimento}</option>
            <option value="gdpr_portability">{testi.scopoPortabilita}</option>
            <option value="compliance">{testi.scopoConformita}</option>
          </select>
          <label for="passphrase-archivio">{testi.passphraseDellArchivio}</label>
          <input id="passphrase-archivio" type="password" autocomplete="off" value={dellArchivio} onInput={valore(mettiDellArchivio)} />
          <button id="esporta-archivio" type="submit" disabled={inCorso}>{testi.esporta}</button>
          <button id="importa-archivio" type="button" disabled={inCorso} onClick={azione(async () => {
            const fatto = await archivio.importa(prendiPassphrase());
            if (!fatto) return;
            // A backup brings the name this account had where this PC had none.
            await impostazioni.leggiNome();
            impostazioni.metti({esito: esitoDellArchivio(`${testi.archivioImportato} ${fatto.messaggi + fatto.messaggi_di_gruppo}`, fatto.non_portato)});
          })}>{testi.importa}</button>
          <progress id="avanzamento-archivio" max={archivio.avanzamento?.totale ?? 1}
            value={archivio.avanzamento?.fatti ?? 0} hidden={!inCorso} data-valori={archivio.valori.join(" ")} />
        </form>
        <p id="riga-guasti" hidden={!g}>
          <input id="interruttore-guasti" type="checkbox" checked={g?.acceso ?? false} onChange={azione(async () => {
            const acceso = !(g?.acceso ?? false);
            await c.qv_guasti_imposta({acceso});
            impostazioni.metti({esito: acceso ? testi.guastiAccesi : testi.guastiSpenti});
            await impostazioni.leggiGuasti();
          })} />
          <label for="interruttore-guasti">{testi.interruttoreGuasti}</label>
        </p>
        <Privacy esito={(e) => impostazioni.metti({esito: e})} />
        <QuestoPc esito={(e) => impostazioni.metti({esito: e})} />
        <Dispositivi />
        <InvitiDati esito={(e) => impostazioni.metti({esito: e})} />
        <MiaFoto esito={(e) => impostazioni.metti({esito: e})} />
        <ContattiEliminati esito={(e) => impostazioni.metti({esito: e})} />
      </ConEsito>
    </section>
  );
};

/** The engine's progress moves the bar while an archive is written or read. */
export const avanzamentoArchivio = (fatti: number, totale: number) => archivio.progresso(fatti, totale);
