// The search hits' list as the keyboard walks it, and the panels beside which the hits stay.
/** What a key does on the hit at `i` of `n`: open it as a click does, move to another, or nothing. */
export type Passo = {apri: true} | {a: number} | null;

export const passoNeiTrovati = (tasto: string, i: number, n: number): Passo => {
  switch (tasto) {
    case "Enter":
    case " ": return {apri: true};
    case "ArrowDown": return {a: Math.min(i + 1, n - 1)};
    case "ArrowUp": return {a: Math.max(i - 1, 0)};
    case "Home": return {a: 0};
    case "End": return {a: n - 1};
    default: return null;
  }
};

// The hits lead into the chats: they stay beside a chat or group, opened by one of them or not,
// and go when any other panel takes its place.
const kPannelliDeiTrovati: ReadonlySet<string> = new Set(["", "conversazione", "gruppo"]);
export const restanoITrovati = (pannello: string) => kPannelliDeiTrovati.has(pannello);
