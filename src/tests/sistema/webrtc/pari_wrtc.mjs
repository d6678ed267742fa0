// An independent WebRTC peer for the interop test of the call window's connection: @roamhq/wrtc
// answers the offer it is given, or makes one and takes its answer, through relays only, sending a
// tone from its own audio source.
// JSON lines on stdin: {"server"}, {"offerta"} or {"offri"} then {"risposta"}, {"candidato"},
// {"misura"}, {"chiudi"} (the connection ends, as a hang-up ends it), {"fine"}; on stdout: {"risposta"} or {"offerta"}, {"candidato"}, {"ice"},
// {"misure"}. The first argument is the folder whose node_modules holds the library.
import readline from 'node:readline';
import { createRequire } from 'node:module';

const wrtc = createRequire(process.argv[2] + '/')('@roamhq/wrtc');

const out = (o) => process.stdout.write(JSON.stringify(o) + '\n');
let pc = null;
let tono = null;

function suona(sorgente) {
  const campioni = new Int16Array(480);
  let t = 0;
  tono = setInterval(() => {
    for (let i = 0; i < campioni.length; i++, t++) campioni[i] = Math.round(8000 * Math.sin((2 * Math.PI * 440 * t) / 48000));
    sorgente.onData({ samples: campioni, sampleRate: 48000, bitsPerSample: 16, channelCount: 1, numberOfFrames: 480 });
  }, 10);
}

function apri(server) {
  pc = new wrtc.RTCPeerConnection({ iceServers: [server], iceTransportPolicy: 'relay' });
  pc.onicecandidate = (e) => {
    if (e.candidate && e.candidate.candidate) {
      out({ candidato: { indice: e.candidate.sdpMLineIndex, mid: e.candidate.sdpMid, sdp: e.candidate.candidate } });
    }
  };
  pc.oniceconnectionstatechange = () => out({ ice: pc.iceConnectionState });
  pc.ondatachannel = () => {};
}

async function offri(server) {
  apri(server);
  const sorgente = new wrtc.nonstandard.RTCAudioSource();
  pc.addTransceiver(sorgente.createTrack(), { direction: 'sendrecv' });
  // The call window's offer carries a data channel beside the sound; so does ours.
  pc.createDataChannel('morvane');
  const offerta = await pc.createOffer();
  await pc.setLocalDescription(offerta);
  out({ offerta: pc.localDescription.sdp });
  suona(sorgente);
}

async function rispondi(server, sdp) {
  apri(server);
  const sorgente = new wrtc.nonstandard.RTCAudioSource();
  await pc.setRemoteDescription({ type: 'offer', sdp });
  const [ricevitore] = pc.getTransceivers().filter((t) => t.receiver.track.kind === 'audio');
  await ricevitore.sender.replaceTrack(sorgente.createTrack());
  ricevitore.direction = 'sendrecv';
  const risposta = await pc.createAnswer();
  await pc.setLocalDescription(risposta);
  out({ risposta: pc.localDescription.sdp });
  suona(sorgente);
}

async function misura() {
  const rapporto = await pc.getStats();
  const m = { rtp_in: 0, rtp_out: 0, relay: false };
  const per_id = new Map();
  rapporto.forEach((s) => per_id.set(s.id, s));
  rapporto.forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio') m.rtp_in += s.packetsReceived || 0;
    if (s.type === 'outbound-rtp' && s.kind === 'audio') m.rtp_out += s.packetsSent || 0;
    if (s.type === 'candidate-pair' && s.nominated && s.state === 'succeeded') {
      const locale = per_id.get(s.localCandidateId);
      m.relay = !!locale && locale.candidateType === 'relay';
    }
  });
  out({ misure: m });
}

let server = null;
readline.createInterface({ input: process.stdin }).on('line', async (l) => {
  const riga = JSON.parse(l);
  if (riga.server) server = riga.server;
  if (riga.offerta) await rispondi(server, riga.offerta);
  if (riga.offri) await offri(server);
  if (riga.risposta) await pc.setRemoteDescription({ type: 'answer', sdp: riga.risposta });
  if (riga.candidato) await pc.addIceCandidate({ candidate: riga.candidato.sdp, sdpMLineIndex: riga.candidato.indice, sdpMid: riga.candidato.mid });
  if (riga.misura) await misura();
  if (riga.chiudi) {
    clearInterval(tono);
    pc.close();
  }
  if (riga.fine) {
    clearInterval(tono);
    pc.close();
    process.exit(0);
  }
});
