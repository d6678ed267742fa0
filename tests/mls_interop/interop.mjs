// An MLS group between an independent implementation (driven here) and our member (the
// peer program given as the first argument, driven over its stdin/stdout). The other side
// creates the group and adds our member from its KeyPackage; both then exchange application
// messages and a commit from each side, and must agree on every epoch authenticator.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, "..", "node_modules", "ts-mls"))) {
  console.log("skipped: tests/node_modules is missing (run npm ci --prefix tests)");
  process.exit(77);
}
const mls = await import("ts-mls");

const peerPath = process.argv[2];
const peer = spawn(peerPath, [], { stdio: ["pipe", "pipe", "inherit"] });
const lines = createInterface({ input: peer.stdout });
const pending = [];
lines.on("line", (line) => pending.shift()(line));

function ask(command, bytes) {
  return new Promise((resolve, reject) => {
    pending.push((line) => {
      if (line.startsWith("ok")) resolve(line.length > 3 ? Buffer.from(line.slice(3), "hex") : new Uint8Array());
      else reject(new Error(`peer: ${command}: ${line}`));
    });
    peer.stdin.write(bytes === undefined ? `${command}\n` : `${command} ${Buffer.from(bytes).toString("hex")}\n`);
  });
}

let passed = 0;
let failed = 0;
function check(name, ok) {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok" : "FAILED"}: ${name}`);
}
const hex = (b) => Buffer.from(b).toString("hex");
// Our member's reading of one of their application messages.
async function deliverPrivate(privateMessage) {
  const data = await ask("receive", mls.encodeMlsMessage({ privateMessage, wireformat: "mls_private_message", version: "mls10" }));
  return new TextDecoder().decode(data);
}
const text = (s) => new TextEncoder().encode(s);

try {
  const impl = await mls.getCiphersuiteImpl(mls.getCiphersuiteFromName("MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519"));
  const credential = { credentialType: "basic", identity: text("altro") };
  const own = await mls.generateKeyPackage(credential, mls.defaultCapabilities(), mls.defaultLifetime, [], impl);
  let state = await mls.createGroup(text("gruppo di prova"), own.publicPackage, own.privatePackage, [], impl);

  const kpMessage = mls.decodeMlsMessage(await ask("key_package"), 0)[0];
  if (kpMessage.wireformat !== "mls_key_package") throw new Error("not a KeyPackage");
  const added = await mls.createCommit(
    { state, cipherSuite: impl },
    { extraProposals: [{ proposalType: "add", add: { keyPackage: kpMessage.keyPackage } }], ratchetTreeExtension: true },
  );
  state = added.newState;
  await ask("join", mls.encodeMlsMessage({ welcome: added.welcome, wireformat: "mls_welcome", version: "mls10" }));
  const authenticator = async () => hex(await ask("authenticator"));
  check("same epoch after the Welcome", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));

  const toOurs = await mls.createApplicationMessage(state, text("ciao dal vicino"), impl);
  state = toOurs.newState;
  check("our member reads their message", (await deliverPrivate(toOurs.privateMessage)) === "ciao dal vicino");

  const fromOurs = mls.decodeMlsMessage(await ask("send", text("ciao da qui")), 0)[0];
  const read = await mls.processMessage(fromOurs, state, mls.emptyPskIndex, () => "accept", impl);
  state = read.newState;
  check("they read our message", read.kind === "applicationMessage" && new TextDecoder().decode(read.message) === "ciao da qui");

  const theirCommit = await mls.createCommit({ state, cipherSuite: impl }, {});
  state = theirCommit.newState;
  await ask("receive", mls.encodeMlsMessage(theirCommit.commit));
  check("same epoch after their commit", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));

  const ourCommit = mls.decodeMlsMessage(await ask("commit"), 0)[0];
  const applied = await mls.processMessage(ourCommit, state, mls.emptyPskIndex, () => "accept", impl);
  state = applied.newState;
  check("same epoch after our commit", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));

  const afterCommit = await mls.createApplicationMessage(state, text("dopo i commit"), impl);
  state = afterCommit.newState;
  check("messages still flow in the new epoch", (await deliverPrivate(afterCommit.privateMessage)) === "dopo i commit");
} catch (e) {
  failed++;
  console.log(`FAILED: ${e.stack ?? e}`);
} finally {
  peer.stdin.end();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
