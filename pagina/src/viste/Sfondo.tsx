// A chat's wallpaper: read when the chat opens, chosen from its header, drawn behind its history.
import {azione, usa} from "../app";
import {c} from "../ponte";
import {Osservabile} from "../logica/osservabile";
import {testi} from "../testi";
import {kManiglia} from "./Riga";

export interface DatiSfondo {
  tipo: string;
  tinta?: number | null;
  // The photo's handle in the window's media scheme.
  id?: string | null;
}

const kTinte = 6;

class Sfondi extends Osservabile {
  di = "";
  attuale: DatiSfondo | null = null;
  private mettiSe(chi: string, s: DatiSfondo) {
    // An answer for a chat no longer open is dropped.
    if (chi !== this.di) return;
    this.attuale = s;
    this.cambiato();
  }
  async leggi(chi: string) {
    this.di = chi;
    this.attuale = null;
    this.cambiato();
    this.mettiSe(chi, await c.qv_client_wallpaper<DatiSfondo>({chi}));
  }
  async scegli(chi: string, tipo: string, tinta: number | null) {
    this.mettiSe(chi, await c.qv_client_set_wallpaper<DatiSfondo>({chi, tipo, tinta}));
  }
}
export const sfondi = new Sfondi();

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
