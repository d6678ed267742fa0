// A commit with a path in a group of <members> (default 1,000) made by ts-mls, set up as
// bench-mls_group sets up ours: the group grown by Adds, then one commit of the creator that
// set its path, then the timed commits, each from that same state. One line,
// "commit_ms <milliseconds per commit>".
import { peer, timeOf } from "./peer_modules.mjs";

const members = Number(process.argv[2] ?? 1000);
const seconds = Number(process.argv[3] ?? 2);
const mls = await peer("ts-mls");
const impl = await mls.getCiphersuiteImpl(mls.getCiphersuiteFromName("MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519"));
const credential = (n) => ({ credentialType: "basic", identity: new TextEncoder().encode(`m${n}`) });
const keyPackage = (n) => mls.generateKeyPackage(credential(n), mls.defaultCapabilities(), mls.defaultLifetime, [], impl);

const own = await keyPackage(0);
let state = await mls.createGroup(new Uint8Array(16).fill(7), own.publicPackage, own.privatePackage, [], impl);
const adds = [];
for (let n = 1; n < members; n++) {
  adds.push({ proposalType: "add", add: { keyPackage: (await keyPackage(n)).publicPackage } });
}
state = (await mls.createCommit({ state, cipherSuite: impl }, { extraProposals: adds })).newState;
state = (await mls.createCommit({ state, cipherSuite: impl }, {})).newState;
const ms = await timeOf(() => mls.createCommit({ state, cipherSuite: impl }, {}), seconds);
console.log(`commit_ms ${ms.toFixed(3)}`);
