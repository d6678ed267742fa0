// What the chat list shows under a chat's name: its last message's text, or what that message
// was when it had none (a file, a voice message).
import {testi} from "../testi";
import type {Chat} from "./negozio";

const minuti = (ms: number) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

export const riassuntoDellaChat = (chat: Chat): string => {
  if (chat.anteprima) return chat.anteprima;
  if (chat.anteprima_vocale_ms != null) return `${testi.messaggioVocale} ${minuti(chat.anteprima_vocale_ms)}`;
  if (chat.anteprima_allegato) return `${testi.fileDellAnteprima} ${chat.anteprima_allegato}`;
  return "";
};
