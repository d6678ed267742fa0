// A group poll in the history (the question, each option with its count, this account's vote)
// and the form that asks one.
import {useEffect, useState} from "preact/hooks";
import {azione, errori, usa} from "../app";
import {c} from "../ponte";
import type {Riga} from "../logica/righe";
import {conta, sceltiDa, Sondaggi, type DatiSondaggio} from "../logica/sondaggi";
import {testi} from "../testi";

export const sondaggi = new Sondaggi(c);

export const Sondaggio = ({gruppo, r, io, chiuso}: {gruppo: string; r: Riga & {sondaggio: DatiSondaggio}; io?: string; chiuso: boolean}) => {
  usa(sondaggi);
  useEffect(() => void errori.segnala(() => sondaggi.leggi(gruppo, r.uid)), [gruppo, r.uid]);
  const s = r.sondaggio;
  const voti = sondaggi.voti.get(r.uid) ?? [];
  const quanti = conta(s.opzioni.length, voti);
  const miei = sceltiDa(voti, io);
  const [scelti, metti] = useState<number[] | null>(null);
  const ora = scelti ?? [...miei];
  const cambia = (i: number, acceso: boolean) =>
    metti(s.multipla ? (acceso ? [...ora, i] : ora.filter((x) => x !== i)) : (acceso ? [i] : []));
  return (
    <form class="sondaggio" data-sondaggio={r.uid} onSubmit={azione(async () => {
      await sondaggi.vota(gruppo, r.uid, ora, s.multipla);
      metti(null);
    })}>
      <p class="domanda-sondaggio" dir="auto">{s.domanda}</p>
      {s.opzioni.map((o, i) => (
        <label key={i} class="opzione">
          <input type={s.multipla ? "checkbox" : "radio"} name={`voto-${r.uid}`} checked={ora.includes(i)} disabled={chiuso}
            onChange={(e) => cambia(i, (e.target as HTMLInputElement).checked)} />
          <span dir="auto">{o}</span> <span class="conteggio">{String(quanti[i])}</span>
        </label>
      ))}
      {!chiuso && <button type="submit">{miei.size && !ora.length ? testi.togliVoto : testi.vota}</button>}
    </form>
  );
};

export const NuovoSondaggio = ({gruppo, fatto}: {gruppo: string; fatto: () => Promise<unknown>}) => {
  const [aperto, apri] = useState(false);
  const [domanda, mettiDomanda] = useState("");
  const [opzioni, mettiOpzioni] = useState(["", ""]);
  const [multipla, mettiMultipla] = useState(false);
  if (!aperto) return <button id="apri-sondaggio" type="button" onClick={() => apri(true)}>{testi.nuovoSondaggio}</button>;
  return (
    <form id="nuovo-sondaggio" onSubmit={azione(async () => {
      const risposte = opzioni.map((o) => o.trim()).filter(Boolean);
      await c.qv_client_send_poll({group_id: gruppo, question: domanda.trim(), options: risposte, multiple: multipla});
      mettiDomanda("");
      mettiOpzioni(["", ""]);
      apri(false);
      await fatto();
    })}>
      <label for="domanda-sondaggio">{testi.domandaDelSondaggio}</label>
      <input id="domanda-sondaggio" type="text" dir="auto" autocomplete="off" value={domanda}
        onInput={(e) => mettiDomanda((e.target as HTMLInputElement).value)} />
      {opzioni.map((o, i) => (
        <input key={i} id={`risposta-sondaggio-${i}`} type="text" dir="auto" autocomplete="off" value={o}
          aria-label={`${testi.risposta} ${i + 1}`} placeholder={`${testi.risposta} ${i + 1}`}
          onInput={(e) => mettiOpzioni(opzioni.map((x, j) => (j === i ? (e.target as HTMLInputElement).value : x)))} />
      ))}
      <button id="altra-risposta" type="button" onClick={() => mettiOpzioni([...opzioni, ""])}>{testi.altraRisposta}</button>
      <p class="casella">
        <input id="sondaggio-multiplo" type="checkbox" checked={multipla}
          onChange={(e) => mettiMultipla((e.target as HTMLInputElement).checked)} />
        <label for="sondaggio-multiplo">{testi.piuRisposte}</label>
      </p>
      <button id="invia-sondaggio" type="submit">{testi.invia}</button>
      <button type="button" onClick={() => apri(false)}>{testi.annulla}</button>
    </form>
  );
};
