// The tag a clicked notification leaves: "a:" and the chat's user name, or "g:" and the group's id.
export type DaAprire = {tipo: "chat"; peer: string} | {tipo: "gruppo"; id: string};

export const daAprire = (tag: string | null | undefined): DaAprire | null => {
  if (!tag || tag.length < 3) return null;
  if (tag.startsWith("a:")) return {tipo: "chat", peer: tag.slice(2)};
  if (tag.startsWith("g:")) return {tipo: "gruppo", id: tag.slice(2)};
  return null;
};

/**
 * When to ask the engine whether the service still answers: the person has turned to the window
 * (it took the focus, or something was typed), at most once in `ogniMs`.
 */
export class Sonda {
  private ultima: number | null = null;
  constructor(readonly ogniMs = 10_000) {}
  tocca(adessoMs: number): boolean {
    if (this.ultima !== null && adessoMs - this.ultima < this.ogniMs) return false;
    this.ultima = adessoMs;
    return true;
  }
}
