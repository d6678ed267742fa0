// Reads one request per line on standard input, "<level 0-3> <mask 0-7, or -1 for any>
// <text as hex of its UTF-8>", and prints how an independent QR encoder draws the text in one
// segment without raising the level: "<version> <mask> <modules>", the modules row by row as
// "0" and "1", or "none" when it does not fit.
import { createInterface } from "node:readline";
import qrcodegen from "nayuki-qr-code-generator";

const { QrCode, QrSegment } = qrcodegen;
const levels = [QrCode.Ecc.LOW, QrCode.Ecc.MEDIUM, QrCode.Ecc.QUARTILE, QrCode.Ecc.HIGH];

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  const [level, mask, hex = ""] = line.split(" ");
  const text = Buffer.from(hex, "hex").toString("utf8");
  // The empty text is one alphanumeric segment of length 0, not no segment at all.
  const segments = text === "" ? [QrSegment.makeAlphanumeric("")] : QrSegment.makeSegments(text);
  let qr;
  try {
    qr = QrCode.encodeSegments(segments, levels[Number(level)], 1, 40, Number(mask), false);
  } catch (e) {
    if (!(e instanceof RangeError)) throw e;
    console.log("none");
    continue;
  }
  let modules = "";
  for (let y = 0; y < qr.size; y++) for (let x = 0; x < qr.size; x++) modules += qr.getModule(x, y) ? "1" : "0";
  console.log(`${qr.version} ${qr.mask} ${modules}`);
}
