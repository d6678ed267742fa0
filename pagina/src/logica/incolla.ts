// The paste field of an invite: an invite found on the clipboard when the panel opens comes in
// only while the field is empty, as the answer may arrive after the person began typing.
export const testoDopoGliAppunti = (scritto: string, trovato: string | null): string =>
  trovato && scritto === "" ? trovato : scritto;
