// A panel's result line, brought into view when it answers what the person just did there.
import {useEffect, useRef} from "preact/hooks";
import {Atti, spostamento} from "../logica/esito";

const atti = new Atti();
// Capturing, so that an act is known before any handler prints its result.
for (const tipo of ["click", "submit", "change"]) document.addEventListener(tipo, (e) => atti.registra(e.target), true);

// The box that scrolls the result: the panel it belongs to, never the page around it.
const pannelloDi = (e: HTMLElement) => {
  for (let su = e.parentElement; su; su = su.parentElement) {
    if (["auto", "scroll"].includes(getComputedStyle(su).overflowY)) return su;
  }
  return null;
};

export const Esito = ({id, testo}: {id: string; testo: string}) => {
  const dove = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    const esito = dove.current;
    // A result not drawn is in a panel that is not showing.
    if (!testo || !esito || esito.getClientRects().length === 0) return;
    const pannello = pannelloDi(esito);
    if (!pannello || !atti.risponde(pannello)) return;
    pannello.scrollTop += spostamento(pannello.getBoundingClientRect(), esito.getBoundingClientRect());
  }, [testo]);
  return <p id={id} ref={dove} role="status" dir="auto">{testo}</p>;
};
