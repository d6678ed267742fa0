// Two data-channel ends of an npm stack in this process, node-datachannel ("ndc") or
// @roamhq/wrtc ("wrtc"), moving MiB in 61,440-byte messages on loopback as bench-canale moves
// ours: the sender keeps the channel's buffered amount under 1 MiB and fills it again below
// 512 KiB; timed from the first message sent to the last byte received. One line,
// "transfer_ms <milliseconds>".
import { peer } from "./peer_modules.mjs";

const [libreria = "ndc", mib = "64"] = process.argv.slice(2);
const TOTALE = Number(mib) * (1 << 20);
const MESSAGGIO = 61440;
const ALTA = 1 << 20;
const BASSA = 1 << 19;

// Each end as { canale(onOpen), manda(buf), inCoda(), sottoSoglia(f) } once connected; the
// descriptions go straight across.
async function ndc() {
  const { default: lib } = await peer("node-datachannel");
  const opzioni = { iceServers: [], bindAddress: "127.0.0.1" };
  const a = new lib.PeerConnection("a", opzioni);
  const b = new lib.PeerConnection("b", opzioni);
  for (const [da, a_chi] of [[a, b], [b, a]]) {
    da.onLocalDescription((sdp, tipo) => a_chi.setRemoteDescription(sdp, tipo));
    da.onLocalCandidate((c, mid) => a_chi.addRemoteCandidate(c, mid));
  }
  const ricevente = new Promise((resolve) => b.onDataChannel(resolve));
  const dc = a.createDataChannel("morvane-file/1");
  const aperto = new Promise((resolve) => (dc.isOpen() ? resolve() : dc.onOpen(resolve)));
  const rc = await ricevente;
  await aperto;
  dc.setBufferedAmountLowThreshold(BASSA);
  return {
    manda: (buf) => dc.sendMessageBinary(buf),
    inCoda: () => dc.bufferedAmount(),
    quandoBasso: (f) => dc.onBufferedAmountLow(f),
    ricevi: (f) => rc.onMessage((m) => f(m.length ?? m.byteLength)),
    chiudi: () => { a.close(); b.close(); lib.cleanup(); },
  };
}

async function wrtc() {
  const { default: lib } = await peer("@roamhq/wrtc");
  const a = new lib.RTCPeerConnection({ iceServers: [] });
  const b = new lib.RTCPeerConnection({ iceServers: [] });
  // Each description goes across whole, its candidates gathered.
  const completa = (pc) => new Promise((resolve) => {
    if (pc.iceGatheringState === "complete") return resolve();
    pc.onicegatheringstatechange = () => pc.iceGatheringState === "complete" && resolve();
  });
  const ricevente = new Promise((resolve) => (b.ondatachannel = (e) => resolve(e.channel)));
  const dc = a.createDataChannel("morvane-file/1");
  dc.binaryType = "arraybuffer";
  const aperto = new Promise((resolve) => (dc.onopen = resolve));
  await a.setLocalDescription(await a.createOffer());
  await completa(a);
  await b.setRemoteDescription({ type: "offer", sdp: a.localDescription.sdp });
  await b.setLocalDescription(await b.createAnswer());
  await completa(b);
  await a.setRemoteDescription({ type: "answer", sdp: b.localDescription.sdp });
  const rc = await ricevente;
  rc.binaryType = "arraybuffer";
  await aperto;
  dc.bufferedAmountLowThreshold = BASSA;
  return {
    manda: (buf) => dc.send(buf),
    inCoda: () => dc.bufferedAmount,
    quandoBasso: (f) => (dc.onbufferedamountlow = f),
    ricevi: (f) => (rc.onmessage = (e) => f(e.data.byteLength)),
    chiudi: () => { a.close(); b.close(); },
  };
}

const capi = await (libreria === "wrtc" ? wrtc() : ndc());
const dati = Buffer.alloc(MESSAGGIO, 0x5a);
let mandati = 0;
let ricevuti = 0;
const fatto = new Promise((resolve) =>
  capi.ricevi((n) => {
    ricevuti += n;
    if (ricevuti >= TOTALE) resolve(process.hrtime.bigint());
  }));
const riempi = () => {
  while (mandati < TOTALE && capi.inCoda() < ALTA) {
    const quanti = Math.min(MESSAGGIO, TOTALE - mandati);
    capi.manda(quanti === MESSAGGIO ? dati : dati.subarray(0, quanti));
    mandati += quanti;
  }
};
capi.quandoBasso(riempi);
const inizio = process.hrtime.bigint();
riempi();
// @roamhq/wrtc's low-mark event can be missed when the amount falls within one turn: a 1 ms
// look as well.
const sonda = libreria === "wrtc" ? setInterval(riempi, 1) : undefined;
const fine = await fatto;
clearInterval(sonda);
console.log(`transfer_ms ${(Number(fine - inizio) / 1e6).toFixed(1)}`);
capi.chiudi();
process.exit(0);
