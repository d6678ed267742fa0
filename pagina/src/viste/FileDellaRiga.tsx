// A row's file, saved where the person chooses or opened with another program; `esito` says which.
// While a save runs, and after it, the row shows how far the fetch straight from the sender's PC
// got, and how it ended. Before it opens, a kind of file the rules want asked about is asked about.
import {useEffect, useState} from "preact/hooks";
import {azione, errori} from "../app";
import {c} from "../ponte";
import type {Riga} from "../logica/righe";
import {motivoDelNonSalvato, testoDelDiretto, type Diretto} from "../logica/diretto";
import {testi} from "../testi";
import {Domanda} from "./Domanda";

interface EsitoAllegato {
  nome: string;
  apri: boolean;
  chiedi_prima: boolean;
  genere?: string | null;
  motivo?: string | null;
}

// How the fetch of the file from the sender's PC stands: without an answer the row shows none.
const direttoDi = (id: string) =>
  errori.sottofondo("scaricamento_diretto", () => c.desktop_scaricamento_diretto<Diretto | null>({id}), null);

export const FileDellaRiga = ({r, esito}: {r: Riga; esito: (testo: string) => void}) => {
  const [chiedi, mettiChiedi] = useState<EsitoAllegato | null>(null);
  const id = r.allegato?.allegato_id;
  const [diretto, mettiDiretto] = useState<Diretto | null>(null);
  const [salvando, mettiSalvando] = useState(false);
  useEffect(() => {
    if (!salvando || !id) return;
    let via = false;
    const leggi = async () => {
      while (!via) {
        const letto = await direttoDi(id);
        if (!via) mettiDiretto(letto);
        await new Promise((fatto) => setTimeout(fatto, 250));
      }
    };
    void leggi();
    return () => { via = true; };
  }, [salvando, id]);
  if (!id) return null;
  const apri = async () => {
    const s = await c.desktop_apri_allegato_con<{nome: string} | null>({id});
    if (s) esito(`${testi.aperto} ${s.nome}`);
  };
  return (
    <>
      <button type="button" onClick={azione(async () => {
        mettiSalvando(true);
        let d: Diretto | null = null;
        try {
          const s = await c.desktop_salva_allegato<{nome: string} | null>({id});
          if (s) esito(`${testi.salvato} ${s.nome}`);
        } catch (e) {
          // A save that failed with the fetch from the sender's PC says what that fetch met, not the service.
          d = await direttoDi(id);
          const perche = d && motivoDelNonSalvato(d);
          throw perche ? new Error(perche) : e;
        } finally {
          mettiSalvando(false);
          // How the fetch from the sender's PC ended, read once the save is over.
          mettiDiretto(d ?? await direttoDi(id));
        }
      })}>{testi.salva}</button>
      <button type="button" class="apri-con" onClick={azione(async () => {
        // A refused file is refused by the opening itself, which says why in the errors' place.
        const e = await c.desktop_esito_allegato<EsitoAllegato>({id});
        if (e.apri && e.chiedi_prima) mettiChiedi(e);
        else await apri();
      })}>{testi.apriCon}</button>
      {diretto && (
        <span class="diretto" data-esito={diretto.esito ?? "in_corso"}>
          <progress class="avanzamento-diretto" max={diretto.pezzi_totali || 1} value={diretto.pezzi_qui} />
          <span class="esito-diretto" role="status">{testoDelDiretto(diretto)}</span>
        </span>
      )}
      {chiedi && <Domanda testo={`${testi.chiediApriFile} ${chiedi.nome}`} no={() => mettiChiedi(null)} si={azione(async () => {
        mettiChiedi(null);
        await apri();
      })} />}
    </>
  );
};
