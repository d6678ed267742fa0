// ML-KEM-768 encapsulation by @noble/post-quantum, timed as bench-kem times ours: one line,
// "encaps_us <microseconds per call>".
import { peer, timeOf } from "./peer_modules.mjs";

const seconds = Number(process.argv[2] ?? 1);
const { ml_kem768 } = await peer("@noble/post-quantum/ml-kem.js");
const { publicKey } = ml_kem768.keygen();
const ms = await timeOf(() => ml_kem768.encapsulate(publicKey), seconds, 100);
console.log(`encaps_us ${(ms * 1e3).toFixed(2)}`);
