// The tag a clicked notification leaves: "a:" and the chat's user name, or "g:" and the group's id.
export type DaAprire = {tipo: "chat"; peer: string} | {tipo: "gruppo"; id: string};

export const daAprire = (tag: string | null | undefined): DaAprire | null => {
  if (!tag || tag.length < 3) return null;
  if (tag.startsWith("a:")) return {tipo: "chat", peer: tag.slice(2)};
  if (tag.startsWith("g:")) return {tipo: "gruppo", id: tag.slice(2)};
  return null;
};
