// The stickers beside a composer: this account's recent ones to send with a click, one added
// from a file, one taken away.
import {useState} from "preact/hooks";
import {azione} from "../app";
import {c} from "../ponte";
import {testi} from "../testi";
import {kManiglia} from "./Riga";

interface Adesivo {
  id: string;
  emoji?: string | null;
  immagine?: string | null;
}

export const Adesivi = ({invia}: {invia: (id: string) => Promise<unknown>}) => {
  const [elenco, metti] = useState<Adesivo[] | null>(null);
  const leggi = async () => metti(await c.qv_client_stickers<Adesivo[]>({dove: "compositore"}));
  if (elenco === null) return <button class="apri-adesivi" type="button" onClick={azione(leggi)}>{testi.adesivi}</button>;
  return (
    <div class="adesivi" role="group" aria-label={testi.adesivi}>
      {elenco.length === 0 && <span>{testi.nessunAdesivo}</span>}
      {elenco.map((a) => (
        <span key={a.id} class="adesivo">
          <button type="button" class="invia-adesivo" title={a.emoji ?? ""} aria-label={a.emoji || testi.adesivo}
            onClick={azione(async () => {
              await invia(a.id);
              metti(null);
            })}>
            {a.immagine && kManiglia.test(a.immagine) ? <img src={`morvane-media://localhost/${a.immagine}`} alt={a.emoji ?? ""} />
              : (a.emoji || testi.adesivo)}
          </button>
          <button type="button" class="togli-adesivo" aria-label={testi.togliAdesivo} onClick={azione(async () => {
            await c.qv_client_togli_sticker({id: a.id});
            await leggi();
          })}>×</button>
        </span>
      ))}
      <button class="aggiungi-adesivo" type="button" onClick={azione(async () => {
        const scelta = await c.desktop_scegli_file<{id: string} | null>();
        if (!scelta) return;
        await c.qv_client_aggiungi_sticker({scelta: scelta.id, emoji: null});
        await leggi();
      })}>{testi.aggiungiAdesivo}</button>
      <button type="button" onClick={() => metti(null)}>{testi.chiudi}</button>
    </div>
  );
};
