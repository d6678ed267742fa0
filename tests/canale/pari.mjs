// An independent data-channel peer for the interop tests of qv-canale: node-datachannel
// ("ndc") or @roamhq/wrtc ("wrtc"), offering ("offre") or answering ("risponde").
// Descriptions travel as JSON lines on stdin and stdout. Once the channel is open the peer
// says "pronto", sends one 61,440-byte piece of its own, echoes every binary message, and
// ends on the text "fine".
import { collega, fine, out } from './collega.mjs';

const [, , libreria, ruolo] = process.argv;

function pezzo() {
  const b = Buffer.alloc(61440);
  for (let i = 0; i < b.length; i++) b[i] = (i * 7 + 3) & 255;
  return b;
}

collega(libreria, ruolo, (canale) => {
  canale.apri(() => {
    out({ aperto: canale.etichetta() });
    canale.testo('pronto');
    canale.binario(pezzo());
  });
  canale.ricevi((dato) => {
    if (typeof dato === 'string') {
      if (dato === 'fine') fine();
      return;
    }
    canale.binario(dato);
  });
});
