// A chat's wallpaper: read when the chat opens, chosen from its header, drawn behind its history.
import {azione, usa} from "../app";
import {c} from "../ponte";
import {Sfondi, type DatiSfondo} from "../logica/sfondi";
import {testi} from "../testi";
import {kManiglia} from "./Riga";

const kTinte = 6;

export const sfondi = new Sfondi(c);

const valore = (s: DatiSfondo | null) => (s?.tipo === "tinta" ? `tinta-${s.tinta ?? 0}` : s?.tipo ?? "trama");

export const SceltaSfondo = ({chi}: {chi: string}) => {
  usa(sfondi);
  const attuale = sfondi.di === chi ? sfondi.attuale : null;
  return (
    <select id="sfondo-chat" aria-label={testi.sfondo} value={valore(attuale)} onChange={(e) => {
      const v = (e.target as HTMLSelectElement).value;
      const tinta = v.startsWith("tinta-") ? Number(v.slice(6)) : null;
      azione(() => sfondi.scegli(chi, tinta === null ? v : "tinta", tinta))();
    }}>
      <option value="trama">{testi.sfondoTrama}</option>
      <option value="nessuno">{testi.sfondoNessuno}</option>
      {Array.from({length: kTinte}, (_, i) => <option key={i} value={`tinta-${i}`}>{testi.sfondoTinta} {i + 1}</option>)}
      {/* A photo is shown when another device set it; this window does not pick one. */}
      {attuale?.tipo === "foto" && <option value="foto" disabled>{testi.sfondoFoto}</option>}
    </select>
  );
};

/** What the history list takes from the wallpaper: its kind, its tint, the photo behind it. */
export const attributiDelloSfondo = (s: DatiSfondo | null) => ({
  "data-sfondo": s?.tipo ?? "trama",
  "data-tinta": s?.tipo === "tinta" ? String(s.tinta ?? 0) : undefined,
  style: s?.tipo === "foto" && s.id && kManiglia.test(s.id) ? {backgroundImage: `url("morvane-media://localhost/${s.id}")`} : undefined,
});
