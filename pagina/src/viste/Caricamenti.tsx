// Files on their way: each with its progress and a cancel, read while a sending is under way.
import {useEffect, useState} from "preact/hooks";
import {azione, errori, usa} from "../app";
import {statoDellInvio, type FileMandato} from "../logica/file_mandato";
import type {Riga} from "../logica/righe";
import type {Storia} from "../logica/storia";
import {c} from "../ponte";
import {testi} from "../testi";

interface Caricamento {
  chiave: number;
  filename: string;
  byte_mandati: number;
  byte_totali: number;
  fase: string;
}

// An outgoing file whose row waits: its upload runs after the send has answered.
export const fileInCoda = (righe: readonly Riga[] | undefined) =>
  Boolean(righe?.some((r) => r.outgoing && r.state === "in_coda" && r.allegato));

// A status line that, while it tells of a file sent, follows the file's row.
export const StatoDellInvio = ({id, testo, mandato, storia}:
  {id: string; testo: string; mandato: FileMandato | null; storia: Storia | null}) => {
  usa(storia);
  return <p id={id} role="status">{statoDellInvio(testo, mandato, storia?.righe)}</p>;
};

export const Caricamenti = ({attivo}: {attivo: boolean}) => {
  const [elenco, metti] = useState<Caricamento[]>([]);
  useEffect(() => {
    if (!attivo) {
      metti([]);
      return;
    }
    let via = false;
    const leggi = async () => {
      while (!via) {
        metti(await errori.sottofondo("caricamenti", () => c.qv_client_caricamenti_in_corso<Caricamento[]>(), []));
        await new Promise((fatto) => setTimeout(fatto, 250));
      }
    };
    void leggi();
    return () => { via = true; };
  }, [attivo]);
  if (!elenco.length) return null;
  return (
    <ul id="caricamenti">
      {elenco.map((k) => (
        <li key={k.chiave} data-chiave={String(k.chiave)}>
          <span class="nome-file" dir="auto">{k.filename}</span>
          <progress max={k.byte_totali || 1} value={k.byte_mandati} />
          <button type="button" class="annulla-caricamento" onClick={azione(() => c.qv_client_annulla_caricamento({chiave: k.chiave}))}>
            {testi.annulla}</button>
        </li>
      ))}
    </ul>
  );
};
