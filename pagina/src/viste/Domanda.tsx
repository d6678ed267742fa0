import {testi} from "../testi";

// A question before an act that cannot be taken back.
export const Domanda = ({testo, si, no}: {testo: string; si: () => void; no: () => void}) => (
  <div class="domanda" role="alertdialog" aria-label={testo}>
    <p>{testo}</p>
    <button type="button" class="conferma" onClick={si}>{testi.si}</button>
    <button type="button" onClick={no}>{testi.no}</button>
  </div>
);
