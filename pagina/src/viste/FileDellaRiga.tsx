// A row's file, saved where the person chooses or opened with another program; `esito` says which.
// Before it opens, a kind of file the rules want asked about is asked about.
import {useState} from "preact/hooks";
import {azione} from "../app";
import {c} from "../ponte";
import type {Riga} from "../logica/righe";
import {testi} from "../testi";
import {Domanda} from "./Domanda";

interface EsitoAllegato {
  nome: string;
  apri: boolean;
  chiedi_prima: boolean;
  genere?: string | null;
  motivo?: string | null;
}

export const FileDellaRiga = ({r, esito}: {r: Riga; esito: (testo: string) => void}) => {
  const [chiedi, mettiChiedi] = useState<EsitoAllegato | null>(null);
  const id = r.allegato?.allegato_id;
  if (!id) return null;
  const apri = async () => {
    const s = await c.desktop_apri_allegato_con<{nome: string} | null>({id});
    if (s) esito(`${testi.aperto} ${s.nome}`);
  };
  return (
    <>
      <button type="button" onClick={azione(async () => {
        const s = await c.desktop_salva_allegato<{nome: string} | null>({id});
        if (s) esito(`${testi.salvato} ${s.nome}`);
      })}>{testi.salva}</button>
      <button type="button" class="apri-con" onClick={azione(async () => {
        // A refused file is refused by the opening itself, which says why in the errors' place.
        const e = await c.desktop_esito_allegato<EsitoAllegato>({id});
        if (e.apri && e.chiedi_prima) mettiChiedi(e);
        else await apri();
      })}>{testi.apriCon}</button>
      {chiedi && <Domanda testo={`${testi.chiediApriFile} ${chiedi.nome}`} no={() => mettiChiedi(null)} si={azione(async () => {
        mettiChiedi(null);
        await apri();
      })} />}
    </>
  );
};
