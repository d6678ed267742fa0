// The web addresses in a message's text, cut out so that each can be drawn as a link. Only https
// addresses: the program opens nothing else in the browser, and says why when it opens none.
import {testi} from "../testi";

export type Pezzo = {testo: string} | {indirizzo: string};

const kIndirizzo = /https:\/\/[^\s<>"]+/gu;
// What closes a sentence or a bracket around an address is not part of it.
const kCodaNonSua = /[.,;:!?'»)\]]+$/u;

export const pezziDelTesto = (testo: string): Pezzo[] => {
  const pezzi: Pezzo[] = [];
  let da = 0;
  for (const m of testo.matchAll(kIndirizzo)) {
    const indirizzo = m[0].replace(kCodaNonSua, "");
    if (indirizzo.length <= "https://".length) continue;
    const i = m.index;
    if (i > da) pezzi.push({testo: testo.slice(da, i)});
    pezzi.push({indirizzo});
    da = i + indirizzo.length;
  }
  if (da < testo.length) pezzi.push({testo: testo.slice(da)});
  return pezzi;
};

// The program's reason for a link it did not open, as the sentence the window shows.
const kPercheNonSiApre: Record<string, string> = {
  con_utente: testi.linkConUtente,
  nascosti: testi.linkNascosti,
  non_https: testi.linkNonHttps,
  senza_host: testi.linkNonHttps,
  domanda_aperta: testi.linkDomandaAperta,
};
export const percheNonSiApre = (motivo: unknown): string =>
  (typeof motivo === "string" && Object.hasOwn(kPercheNonSiApre, motivo) ? kPercheNonSiApre[motivo] : undefined) ?? testi.linkNonOra;
