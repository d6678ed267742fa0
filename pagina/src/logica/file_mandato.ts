// What the status line says of a file handed to the send. The send answers once the file's row
// is written; the file goes up and leaves after, and only its row tells when it has.
import {testi} from "../testi";
import type {Riga} from "./righe";

export interface FileMandato {
  filename: string;
  // The newest row of the history when the send was asked: the file's own row comes after it.
  dopo: number;
}

// The status while the file is on its way.
export const fileInViaggio = (filename: string) => `${testi.caricamento} ${filename}`;

export const fileMandato = (filename: string, righe: readonly Riga[] | undefined): FileMandato => ({
  filename,
  dopo: (righe ?? []).reduce((massimo, r) => Math.max(massimo, r.id), 0),
});

// While the status line still tells of the file, what the file's row says: on its way until the
// row has left, sent once it has; a row not sent shows that itself, with its resend.
export const statoDellInvio = (testo: string, mandato: FileMandato | null, righe: readonly Riga[] | undefined): string => {
  if (!mandato || testo !== fileInViaggio(mandato.filename)) return testo;
  // The name the row shows may be cleaned of what the sent one held: the row is the first of ours
  // with a file after the send was asked.
  const riga = (righe ?? []).find((r) => r.id > mandato.dopo && r.outgoing && r.allegato);
  if (!riga || riga.state === "in_coda" || riga.state === "in_invio") return testo;
  if (riga.state === "non_inviato") return "";
  return `${testi.fileInviato} ${mandato.filename}`;
};
