// The dictated invites' oblivious evaluation, computed by @noble/curves' ristretto255 for the
// tests to compare with. One line in per case: the nine digits, the evaluating key k and the
// blinding scalar r (32-byte little-endian scalars in hex). One line out: the digits' element
// P, the blinded r·P, the evaluated k·r·P, the unblinded r⁻¹·k·r·P, the direct k·P and the
// seal key from the unblinded element, all in hex.
import { createHash } from 'node:crypto';
import { createInterface } from 'node:readline';
import { ristretto255, ristretto255_hasher } from '@noble/curves/ed25519.js';
import { invert } from '@noble/curves/abstract/modular.js';

const ORDER = 2n ** 252n + 27742317777372353535851937790883648493n;

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const scalar = (text) => BigInt('0x' + Buffer.from(text, 'hex').reverse().toString('hex'));

// SHA-512 of the parts, each after its length as 8 big-endian bytes.
function sha512OfParts(parts) {
  const h = createHash('sha512');
  for (const part of parts) {
    const length = Buffer.alloc(8);
    length.writeBigUInt64BE(BigInt(part.length));
    h.update(length);
    h.update(part);
  }
  return new Uint8Array(h.digest());
}

function evaluate(digits, k, r) {
  const input = Buffer.from(digits, 'utf8');
  const P = ristretto255_hasher.deriveToCurve(sha512OfParts([Buffer.from('morvane/v1/oprf/hash-to-group'), input]));
  // Each step goes through its encoding, as it does between the two devices.
  const B = ristretto255.Point.fromBytes(P.multiply(r).toBytes());
  const E = ristretto255.Point.fromBytes(B.multiply(k).toBytes());
  const U = E.multiply(invert(r, ORDER));
  const N = P.multiply(k);
  const element = Buffer.concat([Buffer.from([0, 0, 0, 0]), Buffer.from(U.toBytes())]);
  const key = sha512OfParts([Buffer.from('morvane/v1/oprf/finalize'), input, element]).slice(0, 32);
  return [P, B, E, U, N].map((p) => hex(p.toBytes())).concat(hex(key)).join(' ');
}

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  const [digits, k, r] = line.trim().split(' ');
  if (digits) console.log(evaluate(digits, scalar(k), scalar(r)));
}
