// Blocking a person and taking the block back, wherever a chat shows its person: the chat's menu,
// the contact page, a message request. A block stays until it is taken back here.
import {azione, negozio} from "../app";
import {c} from "../ponte";
import type {Chat} from "../logica/negozio";
import {testi} from "../testi";

export const blocca = (chat: Chat, si: boolean) => async () => {
  await c.qv_client_set_conversation_state({peer_canonical: chat.peer, blocked: si});
  await negozio.leggiElenco();
};

export const BottoneBlocco = ({id, chat}: {id: string; chat: Chat}) => (
  <button id={id} type="button" onClick={azione(blocca(chat, !chat.blocked))}>
    {chat.blocked ? testi.sbloccaPersona : testi.bloccaPersona}</button>
);
