/**
 * Where a QR code's modules fall on a square of `lato` pixels: whole pixels per module, at least
 * the four modules of quiet zone around it, and what the whole modules leave over shared evenly
 * on every side, so that the code sits in the middle of its white square.
 */
export const posaDelQuadretto = (moduli: number, lato: number) => {
  const modulo = Math.floor(lato / (moduli + 8));
  return {modulo, margine: Math.floor((lato - moduli * modulo) / 2)};
};
