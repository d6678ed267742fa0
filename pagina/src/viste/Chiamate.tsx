// The call log: calls newest first with who, when, how they ended and how long they lasted,
// calling back, removing one call or all of them (after a question), and older pages.
import {useState} from "preact/hooks";
import {azione, errori, pannello, usa} from "../app";
import {c} from "../ponte";
import {nomeDellaVoce, Registro, type VoceDiRegistro} from "../logica/registro";
import {nomeDelGiorno, ora} from "../logica/tempo";
import {testi} from "../testi";
import {Domanda} from "./Domanda";

export const registro = new Registro(c);

const kEsiti: Record<string, string> = {
  persa: testi.chiamataPersa, senza_risposta: testi.chiamataSenzaRisposta, parlata: testi.chiamataParlata,
  non_riuscita: testi.chiamataNonRiuscita,
};

/** Minutes and seconds, as a call's length is read. */
export const durata = (s: number) => `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;

export const apriRegistro = async () => {
  pannello.apri("pannello-chiamate");
  await registro.leggi();
  await registro.visto();
};

/**
 * Before a call starts, the engine asks the service for an answer: a line that died with nothing
 * sent is told within seconds, not at the heartbeat's end.
 */
export const sondaPrimaDellaChiamata = () => errori.sottofondo("sonda", () => c.qv_client_sonda(), undefined);

/** Starts a call from this window; the call window shows it from here on. */
export const chiama = async (peer: string, video: boolean) => {
  await sondaPrimaDellaChiamata();
  if (!(await c.desktop_chiama<boolean>({peer, video}))) throw new Error(testi.chiamataNonPartita);
};

const Voce = ({v}: {v: VoceDiRegistro}) => {
  const verso = v.ho_chiamato_io ? testi.chiamataInUscita : testi.chiamataInArrivo;
  const come = [kEsiti[v.esito] ?? v.esito, v.durata_s ? durata(v.durata_s) : ""].filter(Boolean).join(" · ");
  return (
    <li class={v.non_vista ? "non-vista" : ""} data-chiamata={v.id}>
      <span class="nome" dir="auto">{nomeDellaVoce(v, testi.gruppoSenzaNome)}</span>
      <span class="anteprima">{`${v.video ? testi.video : testi.voce} · ${verso} · ${come}`}</span>
      {" · "}<time dateTime={new Date(v.at_ms).toISOString()}>{`${nomeDelGiorno(v.at_ms, Date.now())} ${ora(v.at_ms)}`}</time>
      {v.peer && !v.group_id &&
        <button type="button" class="richiama" onClick={azione(() => chiama(v.peer ?? "", v.video))}>{testi.richiama}</button>}
      <button type="button" class="togli-chiamata" onClick={azione(() => registro.togli(v.id))}>{testi.togliChiamata}</button>
    </li>
  );
};

export const PannelloChiamate = () => {
  usa(registro, pannello);
  const [chiedi, mettiChiedi] = useState(false);
  return (
    <section id="pannello-chiamate" hidden={pannello.aperto !== "pannello-chiamate"}>
      <h2>{testi.chiamate}</h2>
      {registro.voci.length === 0 ? <p id="nessuna-chiamata">{testi.nessunaChiamata}</p> : (
        <ul id="elenco-chiamate">{registro.voci.map((v) => <Voce key={v.id} v={v} />)}</ul>
      )}
      {!registro.finito &&
        <button id="chiamate-piu-vecchie" type="button" onClick={azione(() => registro.piuVecchie())}>{testi.chiamatePiuVecchie}</button>}
      {registro.voci.length > 0 &&
        <button id="svuota-registro" type="button" onClick={() => mettiChiedi(true)}>{testi.svuotaRegistro}</button>}
      {chiedi && <Domanda testo={testi.chiediSvuotaRegistro} no={() => mettiChiedi(false)} si={azione(async () => {
        mettiChiedi(false);
        await registro.svuota();
      })} />}
    </section>
  );
};
