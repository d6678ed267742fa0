// The open group: its name and members, the invitation still pending, the history with the
// notices of people leaving, the composer, adding people, and leaving after a question.
import {useEffect, useState} from "preact/hooks";
import {azione, errori, negozio, nomeDelGruppo, nomeDellaChat, pannello, usa} from "../app";
import {nomeDelMembro} from "../logica/nomi";
import {c} from "../ponte";
import type {Chat, Gruppo as DatiGruppo, Membro} from "../logica/negozio";
import {testi} from "../testi";
import {eLaPersona, UltimaAggiunta} from "../logica/aggiunta";
import {leggiBozze, salvaBozza} from "../logica/bozze";
import {Osservabile} from "../logica/osservabile";
import {chiaveDellaRiga, type Riga} from "../logica/righe";
import type {Reazione} from "../logica/storia";
import {Compositore} from "./Compositore";
import {kTempi} from "./Contatto";
import {Domanda} from "./Domanda";
import {Fascia, sceltiQui} from "./Fascia";
import {kManiglia, VoceDiStoria} from "./Riga";
import {NuovoSondaggio, Sondaggio} from "./Sondaggio";
import {Adesivi} from "./Adesivi";
import {fileInViaggio, fileMandato, type FileMandato} from "../logica/file_mandato";
import {Caricamenti, fileInCoda, StatoDellInvio} from "./Caricamenti";
import {sondaPrimaDellaChiamata} from "./Chiamate";
import {Vocale} from "./Vocale";
import {FileDellaRiga} from "./FileDellaRiga";
import {Sala} from "./Sala";
import {SceltaSfondo, sfondi} from "./Sfondo";
import {ListaStoria} from "./Storia";

// A member as the window names any person, by her label.
const nomeDiMembro = (g: DatiGruppo | undefined, etichetta: string) => nomeDelMembro(g, etichetta, negozio.chatDi(etichetta));

// The rows of the open group already marked read in this run.
const lette = new Set<string>();

/** What the others wrote in the open group, while the window shows it, is marked read. */
export const segnaLettiGruppo = async () => {
  const a = negozio.aperta, storia = negozio.storia;
  if (a?.tipo !== "gruppo" || !storia || document.visibilityState !== "visible" || pannello.aperto !== "gruppo") return;
  const nuove = storia.righe.filter((m) => !m.outgoing && !m.sistema && !lette.has(m.uid));
  if (!nuove.length) return;
  for (const m of nuove) lette.add(m.uid);
  await c.qv_client_set_group_state({group_id: a.id, letto_fino_ms: Math.max(...nuove.map((m) => m.at_ms))});
  negozio.gruppoLetto(a.id);
};

export const apriGruppo = async (id: string) => {
  scelte.metti({risposta: null, domanda: null});
  pannello.apri("gruppo");
  await negozio.leggiGruppi();
  const {giro} = await c.desktop_conversazione_aperta<{giro: number}>({peer: `group:${id}`});
  const storia = await negozio.apri({tipo: "gruppo", id});
  await c.desktop_vista_disegnata({giro});
  await errori.segnala(() => sfondi.leggi(`group:${id}`));
  storia.reazioniLette(await errori.sottofondo("reazioni_del_gruppo",
    () => c.qv_client_group_reactions<Reazione[]>({group_id: id}), []));
  await segnaLettiGruppo();
};

// The row being answered and the row whose deletion for everyone waits for its question.
class Scelte extends Osservabile {
  risposta: Riga | null = null;
  domanda: Riga | null = null;
  metti(cambi: Partial<Scelte>) {
    Object.assign(this, cambi);
    this.cambiato();
  }
}
const scelte = new Scelte();

// Who of the group is typing now, by the names the group shows them with.
const ScrivonoNelGruppo = ({g}: {g: DatiGruppo | undefined}) => {
  const chi = g ? negozio.scrivonoNelGruppo(g.id).map((etichetta) => nomeDiMembro(g, etichetta)) : [];
  return (
    <span id="scrivono-nel-gruppo" class="segno" role="status" dir="auto">
      {chi.length ? `${chi.join(", ")} ${chi.length > 1 ? testi.stannoScrivendo : testi.staScrivendo}` : ""}
    </span>
  );
};

const AzioniDiGruppo = ({id, r}: {id: string; r: Riga}) => (
  <>
    <button type="button" onClick={() => scelte.metti({risposta: r})}>{testi.rispondi}</button>
    <button type="button" onClick={azione(() => c.qv_client_react_in_group({group_id: id, message_uid: r.uid, emoji: testi.reagisci}))}>
      {testi.reagisci}</button>
    {r.outgoing && <button type="button" onClick={() => scelte.metti({domanda: r})}>{testi.eliminaPerTutti}</button>}
  </>
);

// The group's image, read again whenever the group says it has one or no longer has one; admins
// set it from a file or take it away.
const Immagine = ({g}: {g: DatiGruppo}) => {
  const [maniglia, metti] = useState<string | null>(null);
  useEffect(() => {
    if (!g.ha_immagine) {
      metti(null);
      return;
    }
    void errori.segnala(async () => metti(await c.qv_client_group_image<string | null>({group_id: g.id})));
  }, [g.id, g.ha_immagine]);
  return (
    <>
      {maniglia && kManiglia.test(maniglia) &&
        <img id="immagine-gruppo" src={`morvane-media://localhost/${maniglia}`} alt={nomeDelGruppo(g)} />}
      {g.io_amministro && <>
        <button id="scegli-immagine-gruppo" type="button" onClick={azione(async () => {
          const scelta = await c.desktop_scegli_file<{id: string} | null>();
          if (!scelta) return;
          await c.qv_client_set_group_image({group_id: g.id, scelta: scelta.id});
          await negozio.leggiGruppi();
        })}>{testi.immagineDelGruppo}</button>
        {g.ha_immagine && <button id="togli-immagine-gruppo" type="button" onClick={azione(async () => {
          await c.qv_client_set_group_image({group_id: g.id, scelta: null});
          await negozio.leggiGruppi();
        })}>{testi.togliImmagine}</button>}
      </>}
    </>
  );
};

const Aggiungi = ({g}: {g: DatiGruppo}) => {
  const [scelti, metti] = useState<Set<string>>(new Set());
  const [chat, mettiChat] = useState<Chat[]>([]);
  useEffect(() => {
    void errori.segnala(async () => mettiChat(await c.qv_client_conversations<Chat[]>()));
  }, [g.id, g.membri.length]);
  const persona = (x: Chat) => ({chiave: x.chiave_invio, impronta: x.impronta, nome: nomeDellaChat(x)});
  const fuori = chat.filter((x) => !x.richiesta && !g.membri.some((m) => eLaPersona(persona(x), m)));
  return (
    <form id="aggiungi-persone" onSubmit={azione(async () => {
      if (!scelti.size) return;
      const chi = new Map(fuori.map((x) => [x.chiave_invio, persona(x)]));
      ultimaAggiunta.inizia(g.id, [...scelti].map((chiave) => chi.get(chiave) ?? {chiave, impronta: "", nome: chiave}));
      const dopo = await c.qv_client_invite_to_group<DatiGruppo>({group_id: g.id, usernames: [...scelti]});
      metti(new Set());
      esito.metti(ultimaAggiunta.risposta(dopo.membri));
      await negozio.leggiGruppi();
    })}>
      <h3>{testi.aggiungiPersone}</h3>
      <ul id="persone-da-aggiungere">
        {fuori.map((x) => (
          <li key={x.chiave_invio}><label>
            <input type="checkbox" value={x.chiave_invio} checked={scelti.has(x.chiave_invio)} onChange={(e) => {
              const s = new Set(scelti);
              if ((e.target as HTMLInputElement).checked) s.add(x.chiave_invio);
              else s.delete(x.chiave_invio);
              metti(s);
            }} />
            <span dir="auto"> {nomeDellaChat(x)}</span>
          </label></li>
        ))}
      </ul>
      <button id="aggiungi-al-gruppo" type="submit">{testi.aggiungi}</button>
    </form>
  );
};

// What an administrator does: the name, the members taken out after a question, the group's link.
const Amministra = ({g}: {g: DatiGruppo}) => {
  const [nome, mettiNome] = useState(g.name ?? "");
  const [chi, mettiChi] = useState<Membro | null>(null);
  const [link, mettiLink] = useState("");
  // Whether a link to the group stands, whoever made it: only then is there one to take back.
  const [haLink, mettiHaLink] = useState(false);
  useEffect(() => mettiNome(g.name ?? ""), [g.id, g.name]);
  useEffect(() => {
    void errori.segnala(async () => mettiHaLink(await c.qv_client_group_has_link<boolean>({group_id: g.id})));
  }, [g.id, link]);
  return (
    <div id="amministra">
      <p>{testi.amministri}</p>
      <form id="modulo-rinomina" onSubmit={azione(async () => {
        await c.qv_client_rename_group({group_id: g.id, name: nome});
        esito.metti(testi.gruppoRinominato);
        await negozio.leggiGruppi();
      })}>
        <input id="nuovo-nome-gruppo" type="text" dir="auto" autocomplete="off" value={nome} aria-label={testi.nomeDelGruppo}
          onInput={(e) => mettiNome((e.target as HTMLInputElement).value)} />
        <button id="rinomina-gruppo" type="submit">{testi.rinomina}</button>
      </form>
      <ul id="membri-da-togliere">
        {g.membri.filter((m) => m.rimuovi && !m.io).map((m) => (
          <li key={m.label} data-membro={m.label}>
            <span class="nome" dir="auto">{nomeDiMembro(g, m.label)}</span>
            <button type="button" onClick={() => mettiChi(m)}>{testi.togliDalGruppo}</button>
            <button type="button" class="rimetti-dentro" onClick={azione(async () => {
              await c.qv_client_rimetti_dentro({group_id: g.id, etichetta: m.label});
              esito.metti(testi.membroRimesso);
              await negozio.leggiGruppi();
            })}>{testi.rimettiDentro}</button>
          </li>
        ))}
      </ul>
      {chi && <Domanda testo={testi.chiediTogliDalGruppo} no={() => mettiChi(null)} si={azione(async () => {
        mettiChi(null);
        await c.qv_client_remove_from_group({group_id: g.id, label: chi.label});
        esito.metti(testi.membroTolto);
        await negozio.leggiGruppi();
      })} />}
      <p>
        <button id="crea-link-gruppo" type="button" onClick={azione(async () => {
          mettiLink((await c.qv_client_create_group_link<{link: string}>({group_id: g.id})).link);
        })}>{testi.creaLink}</button>
        <button id="ritira-link-gruppo" type="button" hidden={!haLink && !link} onClick={azione(async () => {
          await c.qv_client_revoke_group_link({group_id: g.id});
          mettiLink("");
          mettiHaLink(false);
          esito.metti(testi.linkRitirato);
        })}>{testi.ritiraLink}</button>
        {haLink && !link && <span id="link-gruppo-attivo"> {testi.linkAttivo}</span>}
      </p>
      {link && <pre id="link-gruppo">{link}</pre>}
      <TempoDelGruppo id={g.id} />
      <p class="casella">
        <input id="niente-schermate-gruppo" type="checkbox" checked={Boolean(g.niente_schermate)} onChange={(e) => azione(async () => {
          await c.qv_client_set_group_niente_schermate({group_id: g.id, attivo: (e.target as HTMLInputElement).checked});
          esito.metti(testi.impostazioniSalvate);
          await negozio.leggiGruppi();
        })()} />
        <label for="niente-schermate-gruppo">{testi.nienteSchermateGruppo}</label>
      </p>
    </div>
  );
};

// The group's message timer, for every member.
const TempoDelGruppo = ({id}: {id: string}) => {
  const [tempo, metti] = useState(0);
  useEffect(() => {
    void errori.segnala(async () => metti(await c.qv_client_group_disappearing<number>({group_id: id})));
  }, [id]);
  return (
    <p>
      <label for="tempo-gruppo">{testi.messaggiATempo}</label>
      <select id="tempo-gruppo" value={String(tempo)} onChange={(e) => {
        const secondi = Number((e.target as HTMLSelectElement).value);
        void azione(async () => {
          await c.qv_client_set_group_disappearing({group_id: id, seconds: secondi});
          sceltiQui.metti(id, secondi);
          metti(secondi);
          esito.metti(testi.tempoImpostato);
        })();
      }}>
        {kTempi.map(([s, t]) => <option key={s} value={String(s)}>{t}</option>)}
        {!kTempi.some(([s]) => s === tempo) && <option value={String(tempo)}>{`${tempo} ${testi.secondi}`}</option>}
      </select>
    </p>
  );
};

// The group panel's status line, and the file it tells of once its send has answered.
const esito = {
  testo: "",
  mandato: null as FileMandato | null,
  ascoltatori: new Set<() => void>(),
  metti(t: string, mandato: FileMandato | null = null) {
    this.testo = t;
    this.mandato = mandato;
    this.ascoltatori.forEach((a) => a());
  },
};

export const Gruppo = () => {
  usa(negozio, pannello, scelte, sfondi);
  const [, ridisegna] = useState(0);
  useEffect(() => {
    const a = () => ridisegna((n) => n + 1);
    esito.ascoltatori.add(a);
    return () => void esito.ascoltatori.delete(a);
  }, []);
  const [chiedi, mettiChiedi] = useState(false);
  const [svuota, mettiSvuota] = useState(false);
  const [bozza, mettiBozza] = useState<{id: string; testo: string} | null>(null);
  const a = negozio.aperta;
  const id = a?.tipo === "gruppo" ? a.id : "";
  const g = id ? negozio.gruppoDi(id) : undefined;
  const storia = negozio.storia;
  useEffect(() => {
    if (!id) return;
    void errori.sottofondo("bozze", () => leggiBozze(() => c.qv_client_drafts<{kind: string; id: string; text: string}[]>()), null)
      .then((bozze) => bozze && mettiBozza({id, testo: bozze.find((b) => b.kind === "group" && b.id === id)?.text ?? ""}));
  }, [id]);
  const invito = Boolean(g?.richiesta);
  const invia = async (testo: string) => {
    const r = scelte.risposta;
    scelte.metti({risposta: null});
    const fine = negozio.storia?.attendi(testo, Date.now()) ?? (() => {});
    const fatto = await errori.azione(() => negozio.linea.invioInOrdine(async () => {
      if (r) await c.qv_client_reply_to_group({group_id: id, body: testo, reply_to: r.uid});
      else await c.qv_client_send_to_group({group_id: id, body: testo});
      return true;
    }));
    if (!fatto) {
      fine();
      if (r && !scelte.risposta) scelte.metti({risposta: r});
      return false;
    }
    await errori.azione(() => negozio.storia?.nuove() ?? Promise.resolve());
    fine();
    return true;
  };
  const membri = g ? g.membri.map((m) => (m.io ? testi.io : nomeDiMembro(g, m.label))) : [];
  return (
    <section id="gruppo" hidden={pannello.aperto !== "gruppo"}>
      <header>
        {g && !invito && <Immagine g={g} />}
        <h2 id="titolo-gruppo" dir="auto">{g ? nomeDelGruppo(g) : ""}</h2>
        <ScrivonoNelGruppo g={g} />
        {g && !invito && <Fascia chi={id} gruppo={true} pannelloSuo="gruppo" />}
        {g?.link_ritirato && (
          <p id="link-ritirato" role="status">{testi.linkDelGruppoRitirato}
            <button id="link-ritirato-visto" type="button" onClick={azione(async () => {
              await c.qv_client_link_ritirato_visto({group_id: id});
              await negozio.leggiGruppi();
            })}>{testi.hoCapito}</button>
          </p>
        )}
        <p id="membri-gruppo" dir="auto">{membri.join(", ")}</p>
        {g && !invito && <>
          <button id="fissa-gruppo" type="button" onClick={azione(async () => {
            await c.qv_client_set_group_state({group_id: id, pinned: !g.pinned});
            await negozio.leggiGruppi();
          })}>{g.pinned ? testi.togliFissa : testi.fissa}</button>
          <button id="silenzia-gruppo" type="button" onClick={azione(async () => {
            await c.qv_client_set_group_state({group_id: id, silenzio: g.muted_until_ms ? "off" : "sempre"});
            await negozio.leggiGruppi();
          })}>{g.muted_until_ms ? testi.togliSilenzio : testi.silenzia}</button>
          <button id="chiama-gruppo" type="button" hidden={Boolean(g.sfrattato)} onClick={azione(async () => {
            await sondaPrimaDellaChiamata();
            if (!(await c.desktop_chiama_gruppo<boolean>({group_id: id, video: false}))) throw new Error(testi.chiamataDiGruppoNonPartita);
          })}>{testi.chiama}</button>
          <button id="svuota-gruppo" type="button" onClick={() => mettiSvuota(true)}>{testi.svuotaChat}</button>
          <SceltaSfondo chi={`group:${id}`} />
        </>}
        <button id="esci-gruppo" type="button" hidden={invito || !g} onClick={() => mettiChiedi(true)}>{testi.esciDalGruppo}</button>
      </header>
      {chiedi && <Domanda testo={testi.chiediEsciDalGruppo} no={() => mettiChiedi(false)} si={azione(async () => {
        mettiChiedi(false);
        await c.qv_client_leave_group({group_id: id});
        negozio.chiudi();
        pannello.apri("");
        await negozio.leggiGruppi();
      })} />}
      {svuota && <Domanda testo={testi.chiediSvuotaChat} no={() => mettiSvuota(false)} si={azione(async () => {
        mettiSvuota(false);
        await c.qv_client_svuota_gruppo({group_id: id});
        await negozio.apri({tipo: "gruppo", id});
      })} />}
      {/* Below the header, which stays in view: a person at the bottom of the page still finds the call. */}
      <div id="contenuto-gruppo">
        <div id="invito-al-gruppo" hidden={!invito}>
          <p>{testi.tiHaInvitato} <strong id="chi-invita" dir="auto">{g?.chi_invita ? nomeDiMembro(g, g.chi_invita) : testi.sconosciuto}</strong>.</p>
          <button id="accetta-gruppo" type="button" onClick={azione(async () => {
            await c.qv_client_accetta_gruppo_in_richiesta({group_id: id});
            await negozio.leggiGruppi();
            await negozio.storia?.nuove();
          })}>{testi.entraNelGruppo}</button>
          <button id="rifiuta-gruppo" type="button" onClick={azione(async () => {
            await c.qv_client_rifiuta_gruppo_in_richiesta({group_id: id});
            negozio.chiudi();
            pannello.apri("");
            await negozio.leggiGruppi();
          })}>{testi.rifiutaGruppo}</button>
          <button id="blocca-chi-invita" type="button" onClick={azione(async () => {
            await c.qv_client_blocca_chi_invita({group_id: id});
            negozio.chiudi();
            pannello.apri("");
            await negozio.leggiGruppi();
            await negozio.leggiElenco();
          })}>{testi.bloccaChiInvita}</button>
        </div>
        {g && !invito && g.io_amministro && <Sala key={id} id={id} />}
        {/* The open history is the group's only while a group is open. */}
        {id && storia && <ListaStoria id="storia-gruppo" storia={storia} sfondo={sfondi.di === `group:${id}` ? sfondi.attuale : null} riga={(r, perUid, posto) => (
          <VoceDiStoria key={chiaveDellaRiga(r)} r={r} posto={posto} chi={r.outgoing ? testi.io : nomeDiMembro(g, r.peer)} letti={storia.letti}
            citato={r.reply_to ? perUid.get(r.reply_to) : undefined} reazioni={storia.reazioni.get(r.uid)}
            azioni={invito || r.attesa ? undefined : <AzioniDiGruppo id={id} r={r} />}
            file={invito ? undefined : <FileDellaRiga r={r} esito={(t) => esito.metti(t)} />}
            dentro={r.sondaggio ? <Sondaggio gruppo={id} r={{...r, sondaggio: r.sondaggio}} io={g?.membri.find((m) => m.io)?.label}
              chiuso={invito || Boolean(g?.sfrattato)} /> : undefined} />
        )} />}
        {scelte.domanda && <Domanda testo={testi.chiediEliminaPerTutti} no={() => scelte.metti({domanda: null})} si={azione(async () => {
          const r = scelte.domanda;
          scelte.metti({domanda: null});
          if (r) await c.qv_client_delete_group_message({group_id: id, message_uid: r.uid});
          await negozio.storia?.nuove();
        })} />}
        <p id="risposta-gruppo" hidden={!scelte.risposta}>
          <span dir="auto">{testi.inRispostaA} {scelte.risposta?.body}</span>
          <button type="button" aria-label={testi.annulla} onClick={() => scelte.metti({risposta: null})}>×</button>
        </p>
        {!invito && (
          // One field per group, holding the group's saved draft: what was typed for one never goes to the next.
          <Compositore key={id} formId="scrivi-gruppo" campoId="testo-gruppo" segnaposto={testi.scriviAlGruppo} invia={invia}
            bozza={bozza?.id === id ? bozza.testo : undefined}
            scrive={(testo) => errori.sottofondo("bozza_del_gruppo",
              () => salvaBozza(() => c.qv_client_set_group_draft({group_id: id, text: testo})), false)}>
            <button id="allega-gruppo" type="button" onClick={azione(async () => {
              const scelta = await c.desktop_scegli_file<{id: string; filename: string} | null>();
              if (!scelta) return;
              const mandato = fileMandato(scelta.filename, negozio.storia?.righe);
              esito.metti(fileInViaggio(scelta.filename));
              try {
                const pronto = await c.qv_client_carica_allegato<number>({scelta: scelta.id, destinazione: id, gruppo: true, comprimi: false});
                await c.qv_client_invia_caricato_al_gruppo({group_id: id, text: "", pronto});
              } catch (e) {
                esito.metti("");
                throw e;
              }
              esito.metti(fileInViaggio(scelta.filename), mandato);
              await negozio.storia?.nuove();
            })}>{testi.file}</button>
            <Adesivi invia={async (adesivo) => {
              await c.qv_client_send_group_sticker({group_id: id, id: adesivo});
              await negozio.storia?.nuove();
            }} />
            <Vocale invia={async (vocale) => {
              await c.qv_client_send_group_voice({group_id: id, vocale});
              await negozio.storia?.nuove();
            }} />
          </Compositore>
        )}
        {g && !invito && !g.sfrattato && <NuovoSondaggio gruppo={id} fatto={() => negozio.storia?.nuove() ?? Promise.resolve()} />}
        {g && !invito && !g.sfrattato && <Aggiungi g={g} />}
        {g && !invito && !g.sfrattato && g.io_amministro && <Amministra g={g} />}
        {/* A file's row is written before its upload, which goes on while the row waits. */}
        <Caricamenti attivo={fileInCoda(storia?.righe)} />
        <StatoDellInvio id="esito-gruppo" testo={esito.testo} mandato={esito.mandato} storia={storia} />
      </div>
    </section>
  );
};

const ultimaAggiunta = new UltimaAggiunta();

// Another chat opens: the line and the add it told of are gone.
export const azzeraEsitoGruppo = () => {
  ultimaAggiunta.inizia("", []);
  esito.metti("");
};

/** Someone's device said she will not be in the group: the last add's line says so, if it named her. */
export const aggiuntaRifiutata = (gruppo: string, chi: string) => {
  const riga = ultimaAggiunta.rifiuto(gruppo, chi);
  if (riga !== null) esito.metti(riga);
};
