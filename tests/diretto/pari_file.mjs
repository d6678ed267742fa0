// An independent peer of the direct-file exchange over "morvane-file/1", for the tests of the
// direct channels: node-datachannel ("ndc") or @roamhq/wrtc ("wrtc"), offering ("offre") or
// answering ("risponde"), in one of three parts:
//   serve FILE            says {"pronto": true} once it listens, then serves the sealed copy FILE
//                         piece by piece, as it is asked, until the goodbye;
//   salva FILE LENGTH     asks for every piece of a copy LENGTH bytes long, one at a time, writes
//                         them to FILE, says {"salvato": n} and sends the goodbye;
//   manda HEX,HEX,...     sends these messages once the channel opens, then waits to be closed.
import fs from 'node:fs';

import { collega, fine, out } from '../canale/collega.mjs';

const [, , libreria, ruolo, parte, file, altro] = process.argv;
const PEZZO = 1048576 + 16;
const DATI_PER_MESSAGGIO = 61440;

function serve(canale) {
  const copia = fs.readFileSync(file);
  const pezzi = Math.ceil(copia.length / PEZZO);
  canale.ricevi((m) => {
    if (typeof m === 'string') return;
    if (m.length === 1 && m[0] === 0x03) return fine();
    if (m.length !== 9 || m[0] !== 0x01) return;
    const i = Number(m.readBigUInt64BE(1));
    if (i >= pezzi) return;
    const pezzo = copia.subarray(i * PEZZO, Math.min(copia.length, (i + 1) * PEZZO));
    for (let da = 0; da < pezzo.length; da += DATI_PER_MESSAGGIO) {
      const parte = pezzo.subarray(da, Math.min(pezzo.length, da + DATI_PER_MESSAGGIO));
      const testa = Buffer.alloc(13);
      testa[0] = 0x02;
      testa.writeBigUInt64BE(BigInt(i), 1);
      testa.writeUInt32BE(da, 9);
      canale.binario(Buffer.concat([testa, parte]));
    }
  });
  // A message that comes before the handler is set is lost in some stacks: the asker waits for this.
  canale.apri(() => out({ pronto: true }));
}

function salva(canale) {
  const lunghezza = Number(altro);
  const pezzi = Math.ceil(lunghezza / PEZZO);
  const copia = Buffer.alloc(lunghezza);
  let i = 0;
  let arrivati = 0;
  const chiedi = () => {
    const r = Buffer.alloc(9);
    r[0] = 0x01;
    r.writeBigUInt64BE(BigInt(i), 1);
    canale.binario(r);
  };
  canale.ricevi((m) => {
    if (typeof m === 'string' || m.length < 13 || m[0] !== 0x02) return;
    if (Number(m.readBigUInt64BE(1)) !== i) return;
    const da = i * PEZZO + m.readUInt32BE(9);
    m.subarray(13).copy(copia, da);
    arrivati += m.length - 13;
    if (arrivati < Math.min(PEZZO, lunghezza - i * PEZZO)) return;
    arrivati = 0;
    if (++i < pezzi) return chiedi();
    fs.writeFileSync(file, copia);
    out({ salvato: pezzi });
    canale.binario(Buffer.from([0x03]));
  });
  canale.apri(chiedi);
}

function manda(canale) {
  canale.apri(() => {
    for (const m of file.split(',')) {
      if (m.startsWith('t:')) canale.testo(m.slice(2));
      else canale.binario(Buffer.from(m, 'hex'));
    }
    out({ mandati: true });
  });
}

collega(libreria, ruolo, (canale) => {
  canale.chiuso(() => fine());
  ({ serve, salva, manda })[parte](canale);
});
