// What the page hands the core is well-formed text: a UTF-16 surrogate without its pair (pasted
// text can hold one) has no UTF-8 form, and the core would refuse the whole call for it.
const kSurrogatoSolo = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** The text with every unpaired surrogate replaced by U+FFFD. */
export const testoIntegro = (testo: string): string => testo.replace(kSurrogatoSolo, "\uFFFD");

/** The arguments of a call with every text in them, however deep, made well-formed. */
export const argomentiIntegri = <T>(valore: T): T => {
  if (typeof valore === "string") return testoIntegro(valore) as T;
  if (Array.isArray(valore)) return valore.map(argomentiIntegri) as T;
  if (valore !== null && typeof valore === "object" && Object.getPrototypeOf(valore) === Object.prototype) {
    return Object.fromEntries(Object.entries(valore).map(([k, v]) => [k, argomentiIntegri(v)])) as T;
  }
  return valore;
};
