// A group between an independent MLS implementation (driven here) and our group layer (the
// peer program given as the first argument, driven over its stdin/stdout). The other side
// makes the group with its administrators extension, checks our KeyPackage's member record
// and leaf binding, adds us, and both sides exchange group bodies and commits as
// PrivateMessages, agreeing on every epoch authenticator and on the delivery token.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { createPublicKey, verify } from "node:crypto";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, "..", "node_modules", "ts-mls"))) {
  console.log("skipped: tests/node_modules is missing (run npm ci --prefix tests)");
  process.exit(77);
}
const mls = await import("ts-mls");

const peer = spawn(process.argv[2], [], { stdio: ["pipe", "pipe", "inherit"] });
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
const text = (s) => new TextEncoder().encode(s);
const untext = (b) => new TextDecoder().decode(b);

// The leaf binding as the rules write it: five parts, each after its 8-byte length.
function legameTranscript(member, leafKey) {
  const realm = member.address.realm.kind === "public" ? "PUBLIC" : member.address.realm.id;
  const parts = [
    text("morvane/v1/legame-foglia"),
    text(`realm:${realm}/aci:${member.address.aci}`),
    Buffer.from(member.device.replaceAll("-", ""), "hex"),
    text(member.label),
    leafKey,
  ];
  const out = [];
  for (const p of parts) {
    const length = Buffer.alloc(8);
    length.writeBigUInt64BE(BigInt(p.length));
    out.push(length, Buffer.from(p));
  }
  return Buffer.concat(out);
}
function bindingVerifies(member, leafKey) {
  const key = createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: Buffer.from(member.identity.verifying, "hex").toString("base64url") }, format: "jwk" });
  return verify(null, legameTranscript(member, leafKey), key, Buffer.from(member.legame, "hex"));
}

try {
  const impl = await mls.getCiphersuiteImpl(mls.getCiphersuiteFromName("MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519"));
  const capabilities = { ...mls.defaultCapabilities(), extensions: [0xf101, 0xf102] };
  const own = await mls.generateKeyPackage({ credentialType: "basic", identity: text("altro") }, capabilities, mls.defaultLifetime, [], impl);
  const admins = { extensionType: 0xf101, extensionData: text(JSON.stringify(["altro"])) };
  let state = await mls.createGroup(text("gruppo di prova"), own.publicPackage, own.privatePackage, [admins], impl);

  const kpMessage = mls.decodeMlsMessage(await ask("key_package"), 0)[0];
  const leaf = kpMessage.keyPackage.leafNode;
  const member = JSON.parse(untext(leaf.credential.identity));
  check("our KeyPackage carries our member record", typeof member.label === "string" && member.role === "device");
  check("its leaf binding verifies", bindingVerifies(member, leaf.signaturePublicKey));

  const added = await mls.createCommit(
    { state, cipherSuite: impl },
    { extraProposals: [{ proposalType: "add", add: { keyPackage: kpMessage.keyPackage } }], ratchetTreeExtension: true, wireAsPublicMessage: false },
  );
  state = added.newState;
  await ask("join", mls.encodeMlsMessage({ welcome: added.welcome, wireformat: "mls_welcome", version: "mls10" }));
  const authenticator = async () => hex(await ask("authenticator"));
  check("same epoch after the Welcome", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));
  check("their administrators are ours", untext(await ask("admins")) === '["altro"]');
  const token = async () => hex(await mls.mlsExporter(state.keySchedule.exporterSecret, "morvane/consegna-di-gruppo/v1", new Uint8Array(), 32, impl));
  check("one delivery token", (await token()) === hex(await ask("token")));

  const body = (t) => text(JSON.stringify({ text: t, archive_recipients: [] }));
  const toOurs = await mls.createApplicationMessage(state, body("ciao dal vicino"), impl);
  state = toOurs.newState;
  const delivered = mls.encodeMlsMessage({ privateMessage: toOurs.privateMessage, wireformat: "mls_private_message", version: "mls10" });
  check("we read their body", untext(await ask("receive", delivered)) === "ciao dal vicino");

  const fromOurs = mls.decodeMlsMessage(await ask("send", text("ciao da qui")), 0)[0];
  check("our message is a PrivateMessage padded to 512", fromOurs.wireformat === "mls_private_message" && fromOurs.privateMessage.ciphertext.length % 512 === 0);
  const read = await mls.processMessage(fromOurs, state, mls.emptyPskIndex, () => "accept", impl);
  state = read.newState;
  check("they read our body", read.kind === "applicationMessage" && JSON.parse(untext(read.message)).text === "ciao da qui");

  const theirCommit = await mls.createCommit({ state, cipherSuite: impl }, { wireAsPublicMessage: false });
  state = theirCommit.newState;
  check("their commit is a PrivateMessage", theirCommit.commit.wireformat === "mls_private_message");
  await ask("receive", mls.encodeMlsMessage(theirCommit.commit));
  check("same epoch after their commit", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));
  check("a new delivery token, the same on both sides", (await token()) === hex(await ask("token")));

  const ourCommit = mls.decodeMlsMessage(await ask("commit"), 0)[0];
  check("our commit is a PrivateMessage", ourCommit.wireformat === "mls_private_message");
  const applied = await mls.processMessage(ourCommit, state, mls.emptyPskIndex, () => "accept", impl);
  state = applied.newState;
  check("same epoch after our commit", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));

  // Ours add two members; refusals of our own rules come before any commit.
  const addOne = async (name) => {
    const kp = await mls.generateKeyPackage({ credentialType: "basic", identity: text(name) }, capabilities, mls.defaultLifetime, [], impl);
    const commit = mls.decodeMlsMessage(await ask("add", mls.encodeMlsMessage({ keyPackage: kp.publicPackage, wireformat: "mls_key_package", version: "mls10" })), 0)[0];
    state = (await mls.processMessage(commit, state, mls.emptyPskIndex, () => "accept", impl)).newState;
  };
  await addOne("terzo");
  await addOne("quarto");
  check("same epoch after our additions", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));
  const refusal = await ask("remove_last_checked").then(() => "", (e) => e.message);
  check("we may not remove another person", refusal.endsWith("solo chi amministra il gruppo puo togliere qualcuno"));
  const schermate = await ask("schermate").then(() => "", (e) => e.message);
  check("nor switch screenshots off", schermate.endsWith("solo chi amministra il gruppo puo cambiare «niente schermate»"));

  const theirs = await mls.createCommit(
    { state, cipherSuite: impl },
    { extraProposals: [{ proposalType: "remove", remove: { removed: 3 } }], wireAsPublicMessage: false },
  );
  state = theirs.newState;
  await ask("receive", mls.encodeMlsMessage(theirs.commit));
  check("same epoch after their removal", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));

  const ourRemove = mls.decodeMlsMessage(await ask("remove_last"), 0)[0];
  state = (await mls.processMessage(ourRemove, state, mls.emptyPskIndex, () => "accept", impl)).newState;
  check("same epoch after our removal", hex(state.keySchedule.epochAuthenticator) === (await authenticator()));
} catch (e) {
  failed++;
  console.log(`FAILED: ${e.stack ?? e}`);
} finally {
  peer.stdin.end();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
