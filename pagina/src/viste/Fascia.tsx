// The message timer by the chat's name, and the strip that tells of a change once the chat is in
// front and read; read when the chat opens, when the window comes back, when it is set here and
// when the core tells of a change.
import {useEffect, useState} from "preact/hooks";
import {errori, negozio, pannello, usa} from "../app";
import {c} from "../ponte";
import {comeDurata, fraseDellaFascia, type VistaFascia} from "../logica/fascia";
import {Osservabile} from "../logica/osservabile";
import {testi} from "../testi";

/** The timers chosen in this window, by chat: the strip then confirms the choice. */
class SceltiQui extends Osservabile {
  private scelti = new Map<string, number>();
  volte = 0;
  metti(chi: string, secondi: number) {
    this.scelti.set(chi, secondi);
    this.volte += 1;
    this.cambiato();
  }
  prendi(chi: string, secondi: number) {
    const qui = this.scelti.get(chi) === secondi;
    this.scelti.delete(chi);
    return qui;
  }
}
export const sceltiQui = new SceltiQui();

export const Fascia = ({chi, gruppo, pannelloSuo}: {chi: string; gruppo: boolean; pannelloSuo: string}) => {
  usa(sceltiQui, pannello, negozio);
  const [vista, metti] = useState<VistaFascia | null>(null);
  const [striscia, mettiStriscia] = useState<{frase: string; scade_ms: number | null} | null>(null);
  const [volta, mettiVolta] = useState(0);
  const coperta = pannello.aperto !== pannelloSuo;
  useEffect(() => {
    const torna = () => mettiVolta((n) => n + 1);
    window.addEventListener("focus", torna);
    return () => window.removeEventListener("focus", torna);
  }, []);
  useEffect(() => mettiStriscia(null), [chi]);
  useEffect(() => {
    // Covered, nothing could be shown: the strip waits for the chat to be in view again.
    if (!chi || coperta) return;
    let vale = true;
    void errori.segnala(async () => {
      const secondi = gruppo ? await c.qv_client_group_disappearing<number>({group_id: chi})
        : await c.qv_client_disappearing<number>({peer_canonical: chi});
      const davanti = document.visibilityState === "visible" && document.hasFocus();
      const letta = gruppo ? !negozio.gruppoDi(chi)?.non_letti : !negozio.chatDi(chi)?.non_letti;
      const v = await c.desktop_fascia_scomparsa<VistaFascia>({peer: chi, secondi, gruppo,
        scelta_qui: sceltiQui.prendi(chi, secondi), lettore_di_schermo: false, pronta: negozio.storia !== null, davanti, letta,
        coperta: false});
      if (!vale) return;
      metti(v);
      // A change already told leaves no strip, and takes none away that is still showing.
      const frase = fraseDellaFascia(v);
      if (frase) mettiStriscia({frase, scade_ms: v.scade_ms});
    });
    return () => { vale = false; };
  }, [chi, coperta, volta, sceltiQui.volte, negozio.timerCambiati]);
  // The strip goes by itself after the time the core gives.
  useEffect(() => {
    if (!striscia?.scade_ms) return;
    const via = setTimeout(() => mettiStriscia(null), striscia.scade_ms);
    return () => clearTimeout(via);
  }, [striscia]);
  return (
    <>
      {vista?.orologino && <span class="orologino" title={testi.messaggiATempo}>⏱ {comeDurata(vista.orologino)}</span>}
      {striscia && <p class="fascia-scomparsa" role="status">{striscia.frase}</p>}
    </>
  );
};
