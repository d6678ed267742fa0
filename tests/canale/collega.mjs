// One data channel "morvane-file/1" of an independent stack for the interop tests:
// node-datachannel ("ndc") or @roamhq/wrtc ("wrtc"), offering ("offre") or answering
// ("risponde"). Descriptions travel as JSON lines on stdin and stdout; `usa` gets the channel,
// wrapped the same way for both libraries.
import readline from 'node:readline';

export const ETICHETTA = 'morvane-file/1';
export const out = (o) => process.stdout.write(JSON.stringify(o) + '\n');

// Lines are kept from the start: one may come before anybody waits for it.
const arrivate = [];
const attese = [];
readline.createInterface({ input: process.stdin }).on('line', (l) => {
  const riga = JSON.parse(l);
  if (attese.length) attese.shift()(riga);
  else arrivate.push(riga);
});
const prossima = () =>
  new Promise((resolve) => (arrivate.length ? resolve(arrivate.shift()) : attese.push(resolve)));

let chiudi = () => {};
export function fine() {
  out({ fine: true });
  setTimeout(() => {
    chiudi();
    process.exit(0);
  }, 100);
}

async function con_ndc(ruolo, usa) {
  const { default: ndc } = await import('node-datachannel');
  const pc = new ndc.PeerConnection('pari', { iceServers: [], bindAddress: '127.0.0.1' });
  chiudi = () => { pc.close(); ndc.cleanup(); };
  const completa = new Promise((resolve) =>
    pc.onGatheringStateChange((s) => { if (s === 'complete') resolve(); }));
  const avvolgi = (dc) => ({
    etichetta: () => dc.getLabel(),
    apri: (f) => (dc.isOpen() ? f() : dc.onOpen(f)),
    ricevi: (f) => dc.onMessage(f),
    chiuso: (f) => dc.onClosed(f),
    testo: (t) => dc.sendMessage(t),
    binario: (b) => dc.sendMessageBinary(Buffer.from(b)),
  });
  if (ruolo === 'offre') {
    usa(avvolgi(pc.createDataChannel(ETICHETTA)));
    await completa;
    out({ sdp: pc.localDescription().sdp, tipo: 'offer' });
    const risposta = await prossima();
    pc.setRemoteDescription(risposta.sdp, 'answer');
  } else {
    pc.onDataChannel((dc) => usa(avvolgi(dc)));
    const offerta = await prossima();
    pc.setRemoteDescription(offerta.sdp, 'offer');
    await completa;
    out({ sdp: pc.localDescription().sdp, tipo: 'answer' });
  }
}

async function con_wrtc(ruolo, usa) {
  const { default: wrtc } = await import('@roamhq/wrtc');
  const pc = new wrtc.RTCPeerConnection({ iceServers: [] });
  chiudi = () => pc.close();
  const completa = () => new Promise((resolve) => {
    if (pc.iceGatheringState === 'complete') return resolve();
    pc.onicegatheringstatechange = () => { if (pc.iceGatheringState === 'complete') resolve(); };
  });
  const avvolgi = (dc) => {
    dc.binaryType = 'arraybuffer';
    return {
      etichetta: () => dc.label,
      apri: (f) => (dc.readyState === 'open' ? f() : (dc.onopen = f)),
      ricevi: (f) => (dc.onmessage = (e) => f(typeof e.data === 'string' ? e.data : Buffer.from(e.data))),
      chiuso: (f) => (dc.onclose = f),
      testo: (t) => dc.send(t),
      binario: (b) => dc.send(new Uint8Array(b)),
    };
  };
  if (ruolo === 'offre') {
    usa(avvolgi(pc.createDataChannel(ETICHETTA)));
    await pc.setLocalDescription(await pc.createOffer());
    await completa();
    out({ sdp: pc.localDescription.sdp, tipo: 'offer' });
    const risposta = await prossima();
    await pc.setRemoteDescription({ type: 'answer', sdp: risposta.sdp });
  } else {
    pc.ondatachannel = (e) => usa(avvolgi(e.channel));
    const offerta = await prossima();
    await pc.setRemoteDescription({ type: 'offer', sdp: offerta.sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    await completa();
    out({ sdp: pc.localDescription.sdp, tipo: 'answer' });
  }
}

export function collega(libreria, ruolo, usa) {
  (libreria === 'wrtc' ? con_wrtc : con_ndc)(ruolo, usa).catch((e) => {
    process.stderr.write(String((e && e.stack) || e) + '\n');
    process.exit(1);
  });
}
