// Days and times in the history, in this PC's time zone.
import {testi} from "../testi";

// Made once, when first asked for: a formatter costs far more to make than to use, and the history
// draws many rows. The first one made also loads the locale's data, some 10 ms the start does not
// wait on: the chat list shows no date.
const unaVolta = <T>(fai: () => T) => {
  let fatto: T | undefined;
  return () => (fatto ??= fai());
};
const formatoData = unaVolta(() => new Intl.DateTimeFormat("it-IT", {day: "numeric", month: "long", year: "numeric"}));
const formatoOra = unaVolta(() => new Intl.DateTimeFormat("it-IT", {hour: "2-digit", minute: "2-digit"}));

const giorno = (ms: number) => {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};

/** The day's heading: today, yesterday, else the date. */
export const nomeDelGiorno = (ms: number, adesso: number): string => {
  const oggi = giorno(adesso);
  const quel = giorno(ms);
  if (quel === oggi) return testi.oggi;
  if (oggi - quel <= 26 * 3600 * 1000 && new Date(oggi - 12 * 3600 * 1000).getDate() === new Date(quel).getDate()) {
    return testi.ieri;
  }
  return formatoData().format(ms);
};

export const ora = (ms: number): string => formatoOra().format(ms);

/** When something happened, as a sentence goes on: "oggi alle 17:01", "l'8 marzo 2026 alle 9:05". */
export const quando = (ms: number, adesso: number): string => {
  const g = nomeDelGiorno(ms, adesso);
  const giorno = g === testi.oggi ? testi.oggiMinuscolo : g === testi.ieri ? testi.ieriMinuscolo
    // "l'" before a day said with a vowel: 1, 8, 11.
    : /^(1|8|11) /.test(g) ? `l'${g}` : `il ${g}`;
  return `${giorno} ${testi.alle} ${ora(ms)}`;
};

/** Whether a day heading goes before this row. */
export const nuovoGiorno = (ms: number, precedente: number | undefined) =>
  precedente === undefined || giorno(ms) !== giorno(precedente);
