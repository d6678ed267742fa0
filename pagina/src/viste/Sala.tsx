// The waiting room of a group made to move people into: who has arrived, how many of those
// declared, and its closing by hand; read again as the group's members change.
import {useEffect, useState} from "preact/hooks";
import {azione, errori, negozio, usa} from "../app";
import {c} from "../ponte";
import {testi} from "../testi";

interface DatiSala {
  dichiarati?: number | null;
  arrivati: string[];
  siamo: number;
  aperta: boolean;
}

export const Sala = ({id}: {id: string}) => {
  usa(negozio);
  const [sala, metti] = useState<DatiSala | null>(null);
  // The group's members as the list has them: a new arrival reads the room again.
  const membri = negozio.gruppoDi(id)?.membri.length ?? 0;
  useEffect(() => {
    let vale = true;
    void errori.segnala(async () => {
      const s = await c.qv_client_sala_d_attesa<DatiSala | null>({group_id: id});
      if (vale) metti(s);
    });
    return () => { vale = false; };
  }, [id, membri]);
  if (!sala) return null;
  return (
    <div id="sala-d-attesa">
      <h3>{testi.salaDAttesa}</h3>
      <p id="sala-conto">{sala.dichiarati ? `${sala.siamo} ${testi.su} ${sala.dichiarati}` : `${sala.siamo}`} {testi.arrivati}</p>
      <ul id="sala-arrivati">{sala.arrivati.map((a) => <li key={a} dir="auto">{a}</li>)}</ul>
      {sala.aperta ? (
        <button id="chiudi-sala" type="button" onClick={azione(async () => {
          await c.qv_client_chiudi_sala_d_attesa({group_id: id});
          metti(await c.qv_client_sala_d_attesa<DatiSala | null>({group_id: id}));
        })}>{testi.chiudiSala}</button>
      ) : <p>{testi.salaChiusa}</p>}
    </div>
  );
};
