// A result printed at its panel's foot may lie below the control that produced it. It is brought
// into view only when it answers the person's own act in that same panel, and only by moving that
// panel's own scroll: a result printed unasked, or in another panel, moves nothing.

/** What holds the place of an act: a panel asked whether the act happened inside it. */
export interface Contenitore {
  contains(altro: unknown): boolean;
}

/** The person's last act, until a result in the panel where it happened answers it. */
export class Atti {
  private dove: unknown = null;
  registra(dove: unknown) {
    this.dove = dove;
  }
  /** Whether a result printed now in this panel answers the last act; an act is answered once. */
  risponde(pannello: Contenitore) {
    if (this.dove === null || !pannello.contains(this.dove)) return false;
    this.dove = null;
    return true;
  }
}

interface Fascia {
  top: number;
  bottom: number;
}

/**
 * How far the panel scrolls to show the result whole, the least move that does: 0 when it already
 * shows; a result taller than the panel is shown from its top. Whole pixels, rounded away from the
 * result's place: a scroll keeps whole pixels, and one cut short would leave a sliver hidden.
 */
export const spostamento = (pannello: Fascia, esito: Fascia) => {
  if (esito.top < pannello.top || esito.bottom - esito.top > pannello.bottom - pannello.top) {
    return Math.floor(esito.top - pannello.top);
  }
  if (esito.bottom > pannello.bottom) return Math.ceil(esito.bottom - pannello.bottom);
  return 0;
};
