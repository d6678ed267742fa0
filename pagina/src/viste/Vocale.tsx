// Recording a voice note beside the composer: started and stopped by hand, its length and the
// microphone's fault shown while it runs, then sent or thrown away.
import {useEffect, useRef, useState} from "preact/hooks";
import {azione, errori, spiega} from "../app";
import {c} from "../ponte";
import {durata} from "./Chiamate";
import {testi} from "../testi";

interface Punto {
  durata_ms: number;
  al_tetto: boolean;
  guasto?: string | null;
}

const kOgni = 250;

export const Vocale = ({invia}: {invia: (vocale: number) => Promise<unknown>}) => {
  const [punto, mettiPunto] = useState<Punto | null>(null);
  const registra = useRef(false);
  registra.current = punto !== null;
  // A composer that goes away (another chat opened) takes its recording with it: none is left
  // running in the core with nothing on screen to stop it.
  useEffect(() => () => {
    if (registra.current) void errori.sottofondo("vocale_annullato", () => c.desktop_vocale_annulla(), undefined);
  }, []);
  useEffect(() => {
    if (!punto) return;
    const t = setInterval(() => void errori.segnala(async () => {
      const p = await c.desktop_vocale_a_che_punto<Punto | null>();
      if (p) mettiPunto(p);
    }), kOgni);
    return () => clearInterval(t);
  }, [Boolean(punto)]);
  if (!punto) {
    return <button id="vocale-inizia" type="button" onClick={azione(async () => {
      // The program names what failed; the window says what did not happen.
      await c.desktop_vocale_inizia().catch(async (e: unknown) => {
        throw new Error(`${testi.vocaleNonParte} ${await spiega(e)}.`);
      });
      mettiPunto({durata_ms: 0, al_tetto: false});
    })}>{testi.vocale}</button>;
  }
  return (
    <span id="vocale" role="status">
      <span id="vocale-durata">{`${testi.registrazione} ${durata(Math.floor(punto.durata_ms / 1000))}`}</span>
      {punto.al_tetto && <span> {testi.vocaleAlTetto}</span>}
      {punto.guasto && <span class="guasto"> {punto.guasto}</span>}
      <button id="vocale-invia" type="button" onClick={azione(async () => {
        // Whatever the stop answers, nothing records any longer.
        const fermato = await c.desktop_vocale_ferma<{id: number}>().finally(() => mettiPunto(null));
        await invia(fermato.id);
      })}>{testi.invia}</button>
      <button id="vocale-annulla" type="button" onClick={azione(async () => {
        await c.desktop_vocale_annulla().finally(() => mettiPunto(null));
      })}>{testi.annulla}</button>
    </span>
  );
};
