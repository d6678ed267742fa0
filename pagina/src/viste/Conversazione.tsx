// The open chat: its header with the chat's states, the lock, the history, replies, edits,
// reactions, deletions (for everyone after a question), files, and the composer.
import {useEffect, useState} from "preact/hooks";
import {azione, errori, esitoPassphrase, negozio, nomeDellaChat, pannello, usa, type EsitoPassphrase} from "../app";
import {c} from "../ponte";
import {chiaveDellaRiga, type Riga} from "../logica/righe";
import type {Reazione} from "../logica/storia";
import {Anteprima} from "../logica/anteprima";
import {Ricevute} from "../logica/ricevute";
import {Osservabile} from "../logica/osservabile";
import {testi} from "../testi";
import {fileInViaggio, fileMandato, type FileMandato} from "../logica/file_mandato";
import {leggiBozze, salvaBozza} from "../logica/bozze";
import {Caricamenti, fileInCoda, StatoDellInvio} from "./Caricamenti";
import {chiama} from "./Chiamate";
import {Compositore} from "./Compositore";
import {Condividi} from "./Condividi";
import {FileDellaRiga} from "./FileDellaRiga";
import {Domanda} from "./Domanda";
import {Fascia} from "./Fascia";
import {Adesivi} from "./Adesivi";
import {BottoneBlocco} from "./Blocco";
import {Menu} from "./Menu";
import {Nascondi} from "./Nascoste";
import {Vocale} from "./Vocale";
import {kManiglia, VoceDiStoria} from "./Riga";
import {SceltaSfondo, sfondi} from "./Sfondo";
import {ListaStoria} from "./Storia";

const kChiusa = "questa chat e' bloccata: si apre con la passphrase di questo PC";

class StatoChat extends Osservabile {
  chiusa = false;
  risposta: Riga | null = null;
  modifica: Riga | null = null;
  domanda: Riga | null = null;
  inoltra: Riga | null = null;
  svuota = false;
  esitoFile = "";
  // The file the status line tells of, once its send has answered.
  fileMandato: FileMandato | null = null;
  inviandoFile = false;
  esitoSblocco = "";
  // The saved draft of the chat it was read for: an open still reading it when another chat opens
  // must not fill that chat's field.
  bozza: {peer: string; testo: string} | null = null;
  metti(cambi: Partial<StatoChat>) {
    Object.assign(this, cambi);
    this.cambiato();
  }
}
export const statoChat = new StatoChat();
const anteprima = new Anteprima(c);
// A telling at an interval's end that fails is shown as any reading's failure is.
const ricevute = new Ricevute(c, (e) => void errori.segnala(() => Promise.reject(e)));

// What is read and kept goes by the chat's address; what is sent, by the name it is sent to.
const nomeDiInvio = (peer: string) => negozio.chatDi(peer)?.chiave_invio ?? peer;
const destinatario = () => {
  const a = negozio.aperta;
  return a?.tipo === "chat" ? nomeDiInvio(a.peer) : "";
};

const carica = async (peer: string) => {
  try {
    const [storia] = await Promise.all([negozio.apri({tipo: "chat", peer}), errori.sottofondo("mio_nome", nomeMio, "")]);
    statoChat.metti({chiusa: false});
    const [reazioni, letti] = await Promise.all([
      errori.sottofondo("reazioni", () => c.qv_client_reactions<Reazione[]>({peer}), []),
      errori.sottofondo("letti", () => c.qv_client_read_marks<string[]>({peer}), []),
    ]);
    storia.reazioniLette(reazioni);
    storia.segnaLetti(letti);
  } catch (e) {
    if (e instanceof Error && e.message === kChiusa) {
      statoChat.metti({chiusa: true, esitoSblocco: ""});
      return;
    }
    throw e;
  }
};

export const apriChat = async (peer: string) => {
  anteprima.lascia();
  statoChat.metti({risposta: null, modifica: null, domanda: null, inoltra: null, svuota: false, esitoFile: "", bozza: null});
  pannello.apri("conversazione");
  await negozio.leggiElenco();
  const {giro} = await c.desktop_conversazione_aperta<{giro: number}>({peer});
  await carica(peer);
  await c.desktop_vista_disegnata({giro});
  await errori.segnala(() => sfondi.leggi(peer));
  const bozze = await errori.sottofondo("bozze",
    () => leggiBozze(() => c.qv_client_drafts<{kind: string; id: string; text: string}[]>()), []);
  statoChat.metti({bozza: {peer, testo: bozze.find((b) => b.kind === "peer" && b.id === peer)?.text ?? ""}});
  await segnaLetti();
};

/** The open chat read again: a chat whose unlock ended shows its lock. */
export const rileggiAperta = async () => {
  const a = negozio.aperta, storia = negozio.storia;
  if (a?.tipo !== "chat" || pannello.aperto !== "conversazione") return;
  if (statoChat.chiusa || !storia) {
    await carica(a.peer);
    return;
  }
  try {
    await storia.nuove();
  } catch (e) {
    if (!(e instanceof Error && e.message === kChiusa)) throw e;
    statoChat.metti({chiusa: true, esitoSblocco: ""});
  }
};

// What the other person sent and this window shows is read, while the window is in view and
// the chat, not another panel over it, is what it shows.
export const segnaLetti = async () => {
  const a = negozio.aperta, storia = negozio.storia;
  if (a?.tipo !== "chat" || !storia || document.visibilityState !== "visible" || pannello.aperto !== "conversazione") return;
  await ricevute.segna(negozio, a.peer);
};

// Our own reactions are listed under our name, which is read once.
let mioNome: string | null = null;
const nomeMio = async () => (mioNome ??= (await c.qv_client_me<{username?: string}>()).username ?? "");

const reagisci = async (r: Riga) => {
  const storia = negozio.storia, dest = destinatario();
  if (!storia) return;
  const {invia, indietro} = storia.miaReazione(r.uid, await nomeMio(), testi.reagisci);
  try {
    await c.qv_client_react({peer: dest, message_uid: r.uid, emoji: invia});
  } catch (e) {
    indietro();
    throw e;
  }
};

const Azioni = ({r}: {r: Riga}) => (
  <>
    <button type="button" onClick={() => statoChat.metti({risposta: r, modifica: null})}>{testi.rispondi}</button>
    <button type="button" aria-pressed={negozio.storia?.reazioni.get(r.uid)?.has(mioNome ?? "") ?? false}
      onClick={azione(() => reagisci(r))}>{testi.reagisci}</button>
    {!r.deleted && <button type="button" onClick={() => statoChat.metti({inoltra: r})}>{testi.inoltra}</button>}
    <button type="button" onClick={azione(async () => {
      // The row leaves the history held as it leaves the store: reading the newest page again
      // would keep it.
      const a = negozio.aperta;
      if (a?.tipo === "chat" && await c.qv_client_delete_for_me<boolean>({peer: a.peer, message_id: r.id})) {
        negozio.storia?.togli([r.id]);
      }
    })}>{testi.eliminaPerMe}</button>
    {r.outgoing && <>
      <button type="button" onClick={() => statoChat.metti({modifica: r, risposta: null})}>{testi.modifica}</button>
      <button type="button" onClick={() => statoChat.metti({domanda: r})}>{testi.eliminaPerTutti}</button>
    </>}
  </>
);

// Where a message goes on: any chat that is not a request, this one included.
const Inoltra = ({r, da}: {r: Riga; da: string}) => {
  const verso = negozio.elenco.filter((x) => !x.richiesta);
  const [scelta, metti] = useState(verso[0]?.chiave_invio ?? "");
  return (
    <form id="inoltra" class="inoltro" onSubmit={azione(async () => {
      const a = verso.find((x) => x.chiave_invio === scelta);
      if (!a) return;
      await c.qv_client_forward_id({to_username: a.chiave_invio, from_peer: da, message_id: r.id});
      statoChat.metti({inoltra: null, esitoFile: `${testi.inoltratoA} ${nomeDellaChat(a)}`});
      if (negozio.chatDi(da) === a) await negozio.storia?.nuove();
    })}>
      <label for="inoltra-a">{testi.inoltraA}</label>
      <select id="inoltra-a" value={scelta} onChange={(e) => metti((e.target as HTMLSelectElement).value)}>
        {verso.map((x) => <option key={x.peer} value={x.chiave_invio}>{nomeDellaChat(x)}</option>)}
      </select>
      <button id="inoltra-conferma" type="submit" disabled={!scelta}>{testi.inoltra}</button>
      <button type="button" onClick={() => statoChat.metti({inoltra: null})}>{testi.annulla}</button>
    </form>
  );
};

const SchedaDellaRiga = ({r}: {r: Riga}) => {
  const a = r.anteprima;
  if (!a) return null;
  return (
    <div class="scheda-link">
      {a.immagine && kManiglia.test(a.immagine) && <img src={`morvane-media://localhost/${a.immagine}`} alt="" loading="lazy" />}
      <strong dir="auto">{a.titolo}</strong>
      <span dir="auto">{a.descrizione}</span>
      <span class="dominio">{a.dominio}</span>
    </div>
  );
};

const Testata = () => {
  const a = negozio.aperta;
  const chat = a?.tipo === "chat" ? negozio.chatDi(a.peer) : undefined;
  const peer = a?.tipo === "chat" ? a.peer : "";
  const stato = (cambi: {pinned?: boolean; archived?: boolean; silenzio?: string}) => azione(async () => {
    await c.qv_client_set_conversation_state({peer_canonical: peer, ...cambi});
    await negozio.leggiElenco();
  });
  return (
    <header class="testata-chat">
      <h2 id="titolo-chat" dir="auto">{chat ? nomeDellaChat(chat) : peer}</h2>
      {/* A chat closed behind its passphrase tells nothing of what goes on in it. */}
      <span id="sta-scrivendo" class="segno" role="status">
        {peer && !statoChat.chiusa && negozio.staScrivendo(peer) ? testi.staScrivendo : ""}</span>
      <Fascia chi={peer} gruppo={false} pannelloSuo="conversazione" />
      {chat?.blocked && <span class="segno">{testi.personaBloccata}</span>}
      <button id="accetta-richiesta" type="button" hidden={!chat?.richiesta} onClick={azione(async () => {
        await c.qv_client_accetta_richiesta({peer});
        await negozio.leggiElenco();
        await carica(peer);
      })}>{testi.accettaRichiesta}</button>
      <button id="rifiuta-richiesta" type="button" hidden={!chat?.richiesta} onClick={azione(async () => {
        await c.qv_client_rifiuta_richiesta({peer});
        negozio.chiudi();
        pannello.apri("");
        await negozio.leggiElenco();
      })}>{testi.rifiutaRichiesta}</button>
      <button id="chiama" type="button" hidden={!chat || chat.richiesta} onClick={azione(() => chiama(peer, false))}>
        {testi.chiama}</button>
      <button id="videochiama" type="button" hidden={!chat || chat.richiesta} onClick={azione(() => chiama(peer, true))}>
        {testi.videochiama}</button>
      {chat?.richiesta && <BottoneBlocco id="blocca-richiesta" chat={chat} />}
      <Menu id="menu-chat" etichetta={testi.azioniDellaChat}>
        <button id="apri-contatto" type="button" onClick={() => pannello.apri("pannello-contatto")}>{testi.contatto}</button>
        <button id="fissa-chat" type="button" onClick={stato({pinned: !chat?.pinned})}>
          {chat?.pinned ? testi.togliFissa : testi.fissa}</button>
        <button id="archivia-chat" type="button" onClick={stato({archived: !chat?.archived})}>
          {chat?.archived ? testi.togliArchivio : testi.archivia}</button>
        <button id="silenzia-chat" type="button" onClick={stato({silenzio: chat?.muted_until_ms ? "off" : "sempre"})}>
          {chat?.muted_until_ms ? testi.togliSilenzio : testi.silenzia}</button>
        {chat && !chat.richiesta && <BottoneBlocco id="blocca-chat" chat={chat} />}
        <button id="svuota-chat" type="button" onClick={() => statoChat.metti({svuota: true})}>{testi.svuotaChat}</button>
        <Nascondi key={peer} peer={peer} />
        <button id="chiudi-chat" type="button" onClick={azione(async () => {
          await c.qv_client_set_discrezione({peer, nascosta: null, chat_bloccata: !chat?.chat_bloccata, anteprima: null});
          await negozio.leggiElenco();
          await carica(peer);
        })}>{chat?.chat_bloccata ? testi.riapriChat : testi.chiudiChat}</button>
        <SceltaSfondo chi={peer} />
      </Menu>
    </header>
  );
};

const Sblocco = ({peer}: {peer: string}) => {
  const [testo, metti] = useState("");
  return (
    <form id="sblocco" onSubmit={azione(async () => {
      const esito = await c.desktop_sblocca_chat<EsitoPassphrase>({peer, passphrase: testo});
      metti("");
      if (esito.esito === "aperto") await carica(peer);
      else statoChat.metti({esitoSblocco: esitoPassphrase(esito)});
    })}>
      <p>{testi.sbloccoSpiega}</p>
      <input id="passphrase-sblocco" type="password" autocomplete="off" value={testo}
        onInput={(e) => metti((e.target as HTMLInputElement).value)} />
      <button id="sblocca" type="submit">{testi.sblocca}</button>
      <p id="sblocco-esito" role="status">{statoChat.esitoSblocco}</p>
    </form>
  );
};

export const Conversazione = () => {
  usa(negozio, statoChat, pannello, anteprima, sfondi);
  const a = negozio.aperta;
  const storia = negozio.storia;
  const peer = a?.tipo === "chat" ? a.peer : "";
  const chat = peer ? negozio.chatDi(peer) : undefined;
  const nome = chat ? nomeDellaChat(chat) : peer;
  const inVista = pannello.aperto === "conversazione";
  // Back on the chat from a panel over it: what came meanwhile is read now.
  useEffect(() => {
    if (inVista) void errori.segnala(segnaLetti);
  }, [inVista]);
  const invia = async (testo: string) => {
    const {modifica, risposta} = statoChat;
    const dest = destinatario(), scheda = anteprima.scheda;
    // What goes with this text is taken off at once: the next text typed is a message of its own.
    if (!modifica) {
      anteprima.lascia();
      statoChat.metti({risposta: null});
    }
    // The engine writes a new text's row queued before it answers, and tells of it; an edit shows
    // in its own row.
    const fatto = await errori.azione(() => negozio.linea.invio(async () => {
      if (modifica) await c.qv_client_edit({peer: dest, message_uid: modifica.uid, text: testo});
      else if (scheda) {
        await c.qv_client_send_con_anteprima({peer: dest, body: testo, biglietto: scheda.biglietto, reply_to: risposta?.uid ?? null});
      } else if (risposta) await c.qv_client_send_reply({peer: dest, body: testo, reply_to: risposta.uid});
      else await c.qv_client_send({peer: dest, body: testo});
      return true;
    }));
    if (!fatto) {
      if (risposta && !statoChat.risposta && destinatario() === dest) statoChat.metti({risposta});
      return false;
    }
    if (modifica) statoChat.metti({modifica: null});
    await errori.azione(() => negozio.storia?.nuove() ?? Promise.resolve());
    return true;
  };
  // What is typed is kept as this chat's draft, by its address, and the other person is told while
  // it is typed. The chat is the one this field was drawn for, even when its last text is told as
  // another chat opens.
  const scrive = (testo: string, attivo: boolean) => {
    if (!peer) return;
    void errori.sottofondo("avviso_di_scrittura", () => c.qv_client_send_typing({peer: nomeDiInvio(peer), active: attivo}), false);
    return errori.sottofondo("bozza", () => salvaBozza(() => c.qv_client_set_draft({peer, text: testo})), false);
  };
  const allega = azione(async () => {
    const scelta = await c.desktop_scegli_file<{id: string; filename: string} | null>();
    if (!scelta) return;
    const dest = destinatario();
    const mandato = fileMandato(scelta.filename, negozio.storia?.righe);
    statoChat.metti({esitoFile: fileInViaggio(scelta.filename), fileMandato: null, inviandoFile: true});
    try {
      const pronto = await c.qv_client_carica_allegato<number>({scelta: scelta.id, destinazione: dest, gruppo: false, comprimi: false});
      await c.qv_client_invia_caricato({peer: dest, text: "", pronto});
      statoChat.metti({fileMandato: mandato});
    } catch (e) {
      statoChat.metti({esitoFile: ""});
      throw e;
    } finally {
      statoChat.metti({inviandoFile: false});
    }
    await negozio.storia?.nuove();
  });
  return (
    <section id="conversazione" data-peer={peer} hidden={pannello.aperto !== "conversazione"}>
      <Testata />
      {statoChat.chiusa && <Sblocco peer={peer} />}
      {/* The open history is the chat's only while a chat is open. */}
      {!statoChat.chiusa && peer && storia && (
        <ListaStoria id="storia" storia={storia} sfondo={sfondi.di === peer ? sfondi.attuale : null} riga={(r, perUid, posto) => (
          <VoceDiStoria key={chiaveDellaRiga(r)} r={r} posto={posto} chi={r.outgoing ? testi.io : nome}
            citato={r.reply_to ? perUid.get(r.reply_to) : undefined} reazioni={storia.reazioni.get(r.uid)}
            letti={storia.letti} azioni={r.attesa ? undefined : <Azioni r={r} />} file={<FileDellaRiga r={r} esito={(t) => statoChat.metti({esitoFile: t})} />} dentro={<SchedaDellaRiga r={r} />} reinvia={azione(async () => {
              await c.qv_client_resend({message_id: r.id});
              await negozio.storia?.nuove();
            })} />
        )} />
      )}
      {statoChat.domanda && (
        <Domanda testo={testi.chiediEliminaPerTutti} no={() => statoChat.metti({domanda: null})} si={azione(async () => {
          const r = statoChat.domanda;
          statoChat.metti({domanda: null});
          if (r) await c.qv_client_delete_for_everyone({peer: destinatario(), message_uid: r.uid});
          await negozio.storia?.nuove();
        })} />
      )}
      {statoChat.svuota && (
        <Domanda testo={testi.chiediSvuotaChat} no={() => statoChat.metti({svuota: false})} si={azione(async () => {
          statoChat.metti({svuota: false});
          await c.qv_client_svuota_conversazione({peer});
          await negozio.leggiElenco();
          await carica(peer);
        })} />
      )}
      {statoChat.inoltra && <Inoltra r={statoChat.inoltra} da={peer} />}
      <p id="risposta-a" hidden={!statoChat.risposta}>
        <span id="risposta-a-testo" dir="auto">{testi.inRispostaA} {statoChat.risposta?.body}</span>
        <button id="annulla-risposta" type="button" aria-label={testi.annulla}
          onClick={() => statoChat.metti({risposta: null})}>×</button>
      </p>
      <p id="modifica-di" hidden={!statoChat.modifica}>
        {testi.modificaDel} <button id="annulla-modifica" type="button" aria-label={testi.annulla}
          onClick={() => statoChat.metti({modifica: null})}>×</button>
      </p>
      {anteprima.scheda && (
        <div id="scheda-link" class="scheda-link">
          <strong dir="auto">{anteprima.scheda.titolo}</strong>
          <span dir="auto">{anteprima.scheda.descrizione}</span>
          <span class="dominio">{anteprima.scheda.dominio}</span>
          <button id="togli-scheda" type="button" aria-label={testi.togliAnteprima}
            onClick={azione(() => anteprima.togli())}>×</button>
        </div>
      )}
      {!statoChat.chiusa && (
        // One field per chat: what was typed for one never goes to the next.
        <Compositore key={peer} formId="scrivi" campoId="testo" segnaposto={testi.scriviUnMessaggio} invia={invia}
          iniziale={statoChat.modifica?.body} bozza={statoChat.bozza?.peer === peer ? statoChat.bozza.testo : undefined} scrive={scrive}
          cambia={(t) => void errori.segnala(() => anteprima.testo(statoChat.modifica ? "" : destinatario(), t))}>
          <button id="allega" type="button" onClick={allega}>{testi.file}</button>
          <Condividi verso={destinatario()} fatto={async () => { await negozio.storia?.nuove(); }} />
          <Adesivi invia={async (id) => {
            await c.qv_client_send_sticker({peer: destinatario(), id});
            await negozio.storia?.nuove();
          }} />
          <Vocale invia={async (vocale) => {
            await c.qv_client_send_voice({peer: destinatario(), vocale, reply_to: statoChat.risposta?.uid ?? null});
            statoChat.metti({risposta: null});
            await negozio.storia?.nuove();
          }} />
        </Compositore>
      )}
      {/* A file's row is written before its upload, which goes on while the row waits. */}
      <Caricamenti attivo={statoChat.inviandoFile || fileInCoda(storia?.righe)} />
      <StatoDellInvio id="invio-file" testo={statoChat.esitoFile} mandato={statoChat.fileMandato} storia={storia} />
    </section>
  );
};
