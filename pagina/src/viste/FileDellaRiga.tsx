// A row's file, saved where the person chooses or opened with another program; `esito` says which.
import {azione} from "../app";
import {c} from "../ponte";
import type {Riga} from "../logica/righe";
import {testi} from "../testi";

export const FileDellaRiga = ({r, esito}: {r: Riga; esito: (testo: string) => void}) => {
  const id = r.allegato?.allegato_id;
  if (!id) return null;
  return (
    <>
      <button type="button" onClick={azione(async () => {
        const s = await c.desktop_salva_allegato<{nome: string} | null>({id});
        if (s) esito(`${testi.salvato} ${s.nome}`);
      })}>{testi.salva}</button>
      <button type="button" onClick={azione(async () => {
        const s = await c.desktop_apri_allegato_con<{nome: string} | null>({id});
        if (s) esito(`${testi.aperto} ${s.nome}`);
      })}>{testi.apriCon}</button>
    </>
  );
};
