// Which entries of a long list are drawn: those within a margin around the view; two spacers stand
// for the rest, as tall as their measured heights, or the mean of those measured for one never drawn.

/** Heights by entry key, as the entries were last drawn. */
export class Altezze {
  private readonly misure = new Map<string, number>();
  private somma = 0;
  constructor(private readonly predefinita = 48) {}

  metti(chiave: string, altezza: number) {
    this.somma += altezza - (this.misure.get(chiave) ?? 0);
    this.misure.set(chiave, altezza);
  }

  /** Only these entries' heights kept: an entry gone from the list takes its height with it, so that
   * a history that keeps receiving holds the heights of the rows it holds, not of every row it drew. */
  tieniSolo(chiavi: readonly string[]) {
    if (this.misure.size <= chiavi.length) return;
    const tenute = new Set(chiavi);
    for (const [chiave, altezza] of this.misure) {
      if (tenute.has(chiave)) continue;
      this.misure.delete(chiave);
      this.somma -= altezza;
    }
  }

  di(chiave: string): number {
    return this.misure.get(chiave) ?? (this.misure.size ? this.somma / this.misure.size : this.predefinita);
  }
}

/** Each entry's top, from the first's, and after them the whole height. */
export const posizioni = (chiavi: readonly string[], altezze: Altezze): number[] => {
  const pos = new Array<number>(chiavi.length + 1);
  pos[0] = 0;
  for (let i = 0; i < chiavi.length; i++) pos[i + 1] = pos[i]! + altezze.di(chiavi[i]!);
  return pos;
};

/** The entries drawn, [da, a), and the spacers' heights above and below them. */
export interface Finestra {
  da: number;
  a: number;
  sopra: number;
  sotto: number;
}

// The first index whose position exceeds y (pos ascending).
const dopo = (pos: readonly number[], y: number) => {
  let lo = 0, hi = pos.length;
  while (lo < hi) {
    const m = (lo + hi) >> 1;
    if (pos[m]! > y) hi = m;
    else lo = m + 1;
  }
  return lo;
};

/** The entries that reach into [cima - margine, cima + altezza + margine). */
export const finestra = (pos: readonly number[], cima: number, altezza: number, margine: number): Finestra => {
  const n = pos.length - 1, tutto = pos[n]!;
  const su = Math.min(Math.max(0, cima - margine), Math.max(0, tutto - altezza - margine));
  const giu = Math.max(cima + altezza + margine, su + 1);
  const da = Math.min(n, Math.max(0, dopo(pos, su) - 1));
  const a = Math.max(da, Math.min(n, dopo(pos, giu - 1e-9)));
  return {da, a, sopra: pos[da]!, sotto: tutto - pos[a]!};
};

/** Whether the entries drawn still reach round the view by `margine`. */
export const copre = (w: Finestra, pos: readonly number[], cima: number, altezza: number, margine: number) => {
  const serve = finestra(pos, cima, altezza, margine);
  return serve.da >= w.da && serve.a <= w.a;
};

/** Where the reader is: at the bottom, or an entry and how far its top lies below the view's. */
export type Posto = {alFondo: true} | {alFondo: false; chiave: string; scarto: number};

/** The view's top for a reader's place, in the list as it is now; null when the entry is gone. */
export const cimaDelPosto = (chiavi: readonly string[], pos: readonly number[], posto: Posto, altezza: number): number | null => {
  if (posto.alFondo) return Math.max(0, pos[chiavi.length]! - altezza);
  const i = chiavi.indexOf(posto.chiave);
  return i < 0 ? null : pos[i]! - posto.scarto;
};

/** The first entry that `ancora` accepts and whose bottom lies below the view's top `cima`. */
export const primaInVista = (chiavi: readonly string[], pos: readonly number[], cima: number,
  ancora: (chiave: string) => boolean): {chiave: string; scarto: number} | null => {
  for (let i = Math.max(0, dopo(pos, cima) - 1); i < chiavi.length; i++) {
    if (pos[i + 1]! > cima && ancora(chiavi[i]!)) return {chiave: chiavi[i]!, scarto: pos[i]! - cima};
  }
  return null;
};
