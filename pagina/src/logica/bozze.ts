/**
 * A draft's saves go to the core one after another, in the order they were typed, and drafts are
 * read only once the saves already asked for have ended. The core runs commands side by side: a
 * burst's first letters could otherwise be saved after its whole text, or a chat's drafts read
 * before its last save, and bring back less than was typed.
 */
let inViaggio: Promise<unknown> = Promise.resolve();

export const salvaBozza = <T>(salva: () => Promise<T>): Promise<T> => {
  const questo = inViaggio.then(salva);
  inViaggio = questo.catch(() => undefined);
  return questo;
};

export const leggiBozze = <T>(leggi: () => Promise<T>): Promise<T> => inViaggio.then(leggi);
