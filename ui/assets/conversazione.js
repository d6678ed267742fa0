"use strict";
// The chat list and the open chat: its history, sending, replies, reactions, edits, deletions
// for everyone, read marks, files saved or opened with another program, and the lock of a chat.
window.morvaneChat = (() => {
  const {testi, $, valore, azione, elemento, bottone, unaAllaVolta, nomeScelto} = window.morvaneUi;
  const kBloccata = "questa chat e' bloccata: si apre con la passphrase di questo PC";
  const kPagina = 50;

  let elenco = [];
  let aperta = null;
  let risposta = null;
  let modifica = null;
  // A row still being sent that this run did not start was cut off when the program stopped:
  // nothing carries it now, so it is offered again like an unsent one.
  const avviatoAlle = Date.now();
  const interrotto = (m) => m.state === "in_invio" && m.at_ms < avviatoAlle;
  // Receipts go once per message in this run; the core keeps its own mark.
  const ricevute = new Set();

  // A known user name names the person; a placeholder one tells no more than its short tag.
  const segnaposto = /^sconosciuto\.[0-9a-f]{20}$/;
  const nomeDi = (chat) => nomeScelto(chat) ||
    (chat.chiave_invio && !segnaposto.test(chat.chiave_invio) ? chat.chiave_invio : chat.impronta);
  const chatDi = (peer) => elenco.find((c) => c.peer === peer);
  // What is read goes by the chat's address; what is sent, by the name it is sent to.
  const destinatario = () => {
    const chat = chatDi(aperta);
    return chat ? chat.chiave_invio : aperta;
  };

  const disegnaElenco = () => {
    const lista = $("elenco-chat");
    lista.replaceChildren(...elenco.map((chat) => {
      const voce = elemento("li", chat.peer === aperta ? "aperta" : "");
      voce.dataset.peer = chat.peer;
      voce.append(elemento("span", "nome", nomeDi(chat)));
      let sotto = chat.anteprima || "";
      if (chat.chat_bloccata) sotto = testi.bloccata;
      else if (chat.richiesta) sotto = `${testi.richiesta}: ${sotto}`;
      voce.append(elemento("span", "anteprima", sotto));
      if (chat.non_letti) voce.append(elemento("span", "non-letti", String(chat.non_letti)));
      if (chat.richiesta) voce.classList.add("richiesta");
      voce.addEventListener("click", azione(() => apri(chat.peer)));
      return voce;
    }));
  };

  const aggiornaElenco = async () => {
    elenco = await valore("qv_client_conversations");
    disegnaElenco();
  };

  const mostraBloccata = (chiusa) => {
    $("sblocco").hidden = !chiusa;
    $("storia").hidden = chiusa;
    $("scrivi").hidden = chiusa;
    if (chiusa) {
      $("storia").replaceChildren();
      $("sblocco-esito").textContent = "";
    }
  };

  const disegnaAllegato = (m) => {
    const a = m.allegato;
    const riga = elemento("div", "allegato");
    riga.append(elemento("span", "nome-file", a.filename), elemento("span", "misura", ` ${a.size} byte `));
    if (a.allegato_id) {
      riga.append(bottone(testi.salva, async () => {
        const salvato = await valore("desktop_salva_allegato", {id: a.allegato_id});
        if (salvato) $("invio-file").textContent = `${testi.salvato} ${salvato.nome}`;
      }));
      riga.append(bottone(testi.apriCon, async () => {
        const aperto = await valore("desktop_apri_allegato_con", {id: a.allegato_id});
        if (aperto) $("invio-file").textContent = `${testi.aperto} ${aperto.nome}`;
      }));
    }
    return riga;
  };

  const disegnaMessaggio = (m, perUid, reazioni, letti) => {
    const voce = elemento("li", m.outgoing ? "mio" : "suo");
    voce.dataset.uid = m.uid;
    voce.dataset.id = String(m.id);
    voce.dataset.stato = m.state;
    if (m.reply_to && perUid.has(m.reply_to)) {
      const citato = perUid.get(m.reply_to);
      voce.append(elemento("div", "citazione", citato.deleted ? testi.eliminato : citato.body));
    }
    const chi = m.outgoing ? testi.io : nomeDi(chatDi(aperta) || {impronta: ""});
    voce.append(elemento("span", "chi", chi));
    voce.append(elemento("span", "corpo", m.deleted ? testi.eliminato : m.body));
    if (m.edited && !m.deleted) voce.append(elemento("span", "modificato", ` (${testi.modificato})`));
    if (m.allegato && !m.deleted) voce.append(disegnaAllegato(m));
    const sue = reazioni.get(m.uid);
    if (sue) voce.append(elemento("span", "reazioni", sue.join("")));
    if (m.outgoing && letti.has(m.uid)) voce.append(elemento("span", "letto", ` ✓ ${testi.letto}`));
    if (m.outgoing && (m.state === "non_inviato" || interrotto(m))) {
      voce.append(elemento("span", "non-inviato", ` ${testi.nonInviato}`));
      voce.append(bottone(testi.inviaDiNuovo, async () => {
        await valore("qv_client_resend", {message_id: m.id});
        await carica();
      }));
    }
    if (!m.deleted && !m.sistema) {
      const azioni = elemento("span", "azioni");
      azioni.append(bottone(testi.rispondi, () => rispondiA(m)));
      azioni.append(bottone(testi.reagisci, async () => {
        await valore("qv_client_react", {peer: destinatario(), message_uid: m.uid, emoji: testi.reagisci});
        await carica();
      }));
      if (m.outgoing) {
        azioni.append(bottone(testi.modifica, () => modificaMessaggio(m)));
        azioni.append(bottone(testi.eliminaPerTutti, async () => {
          await valore("qv_client_delete_for_everyone", {peer: destinatario(), message_uid: m.uid});
          await carica();
        }));
      }
      voce.append(azioni);
    }
    return voce;
  };

  // What the other person sent and this window now shows is read.
  const segnaLetti = async (pagina) => {
    const nuovi = pagina.filter((m) => !m.outgoing && !m.deleted && !m.sistema && !ricevute.has(m.uid));
    if (!nuovi.length || document.visibilityState !== "visible") return;
    const fino = Math.max(...pagina.map((m) => m.at_ms));
    await valore("qv_client_mark_read", {peer: aperta, fino_a_ms: fino});
    const uids = nuovi.map((m) => m.uid);
    await valore("qv_client_send_read_receipt", {peer: destinatario(), uids});
    for (const u of uids) ricevute.add(u);
  };

  const carica = async () => {
    if (!aperta) return;
    const peer = aperta;
    let pagina;
    try {
      pagina = await valore("qv_client_messages_before", {peer, before_at_ms: 0, before_id: 0, limit: kPagina});
    } catch (e) {
      if (peer !== aperta) return;
      if (!e.code && e.message === kBloccata) {
        mostraBloccata(true);
        return;
      }
      throw e;
    }
    if (peer !== aperta) return;
    mostraBloccata(false);
    pagina.reverse();
    const [reazioni, letti] = await Promise.all([
      valore("qv_client_reactions", {peer}).catch(() => []),
      valore("qv_client_read_marks", {peer}).catch(() => []),
    ]);
    const perMessaggio = new Map();
    for (const r of reazioni) perMessaggio.set(r.message_uid, [...(perMessaggio.get(r.message_uid) || []), r.emoji]);
    const perUid = new Map(pagina.map((m) => [m.uid, m]));
    const lista = $("storia");
    if (!pagina.length) lista.replaceChildren(elemento("li", "vuota", testi.nessunMessaggio));
    else lista.replaceChildren(...pagina.map((m) => disegnaMessaggio(m, perUid, perMessaggio, new Set(letti))));
    lista.scrollTop = lista.scrollHeight;
    await segnaLetti(pagina);
  };

  const disegnaTestata = () => {
    const chat = chatDi(aperta);
    $("titolo-chat").textContent = chat ? nomeDi(chat) : aperta;
    $("accetta-richiesta").hidden = !(chat && chat.richiesta);
    $("blocca-chat").textContent = chat && chat.chat_bloccata ? testi.sbloccaDiNuovo : testi.blocca;
  };

  const apri = async (peer) => {
    aperta = peer;
    annullaRisposta();
    annullaModifica();
    window.morvaneGruppi.chiudi();
    window.morvaneInviti.apriPannello("conversazione");
    await aggiornaElenco();
    disegnaTestata();
    const {giro} = await valore("desktop_conversazione_aperta", {peer});
    await carica();
    await valore("desktop_vista_disegnata", {giro});
  };

  // A group took the panel.
  const chiudi = () => {
    aperta = null;
    annullaRisposta();
    annullaModifica();
    disegnaElenco();
  };

  const rispondiA = (m) => {
    annullaModifica();
    risposta = m.uid;
    $("risposta-a-testo").textContent = `${testi.inRispostaA} ${m.body}`;
    $("risposta-a").hidden = false;
    $("testo").focus();
  };
  const annullaRisposta = () => {
    risposta = null;
    $("risposta-a").hidden = true;
  };
  const modificaMessaggio = (m) => {
    annullaRisposta();
    modifica = m.uid;
    $("testo").value = m.body;
    $("modifica-di").hidden = false;
    $("testo").focus();
  };
  const annullaModifica = () => {
    modifica = null;
    $("modifica-di").hidden = true;
  };

  const invia = async () => {
    const campo = $("testo");
    const testo = campo.value;
    if (!testo.trim() || !aperta) return;
    if (modifica) await valore("qv_client_edit", {peer: destinatario(), message_uid: modifica, text: testo});
    else if (risposta) await valore("qv_client_send_reply", {peer: destinatario(), body: testo, reply_to: risposta});
    else await valore("qv_client_send", {peer: destinatario(), body: testo});
    campo.value = "";
    annullaRisposta();
    annullaModifica();
    await carica();
  };

  const inviaFile = async () => {
    const scelta = await valore("desktop_scegli_file");
    if (!scelta) return;
    const peer = destinatario();
    $("invio-file").textContent = `${testi.caricamento} ${scelta.filename}`;
    try {
      const pronto = await valore("qv_client_carica_allegato",
        {scelta: scelta.id, destinazione: peer, gruppo: false, comprimi: false});
      await valore("qv_client_invia_caricato", {peer, text: "", pronto});
      $("invio-file").textContent = `${testi.fileInviato} ${scelta.filename}`;
    } catch (e) {
      $("invio-file").textContent = "";
      throw e;
    }
    await carica();
  };

  const blocca = async () => {
    const chat = chatDi(aperta);
    await valore("qv_client_set_discrezione",
      {peer: aperta, nascosta: null, chat_bloccata: !(chat && chat.chat_bloccata), anteprima: null});
    await aggiornaElenco();
    disegnaTestata();
    await carica();
  };

  const sblocca = async () => {
    const campo = $("passphrase-sblocco");
    const esito = await valore("desktop_sblocca_chat", {peer: aperta, passphrase: campo.value});
    campo.value = "";
    if (esito.esito === "aperto") {
      await carica();
      return;
    }
    $("sblocco-esito").textContent = window.morvaneUi.esitoPassphrase(esito);
  };

  const accettaRichiesta = async () => {
    await valore("qv_client_accetta_richiesta", {peer: aperta});
    await aggiornaElenco();
    disegnaTestata();
    await carica();
  };

  const aggiorna = unaAllaVolta(async () => {
    await aggiornaElenco();
    if (aperta) {
      disegnaTestata();
      await carica();
    }
  });
  const kSoloStato = new Set(["connected", "disconnected", "typing", "outbox_flushed"]);
  const eventi = (lista) => {
    if (lista.some((e) => !kSoloStato.has(e.type))) aggiorna();
  };

  const avvia = async () => {
    $("scrivi").addEventListener("submit", azione(invia));
    $("allega").addEventListener("click", azione(inviaFile));
    $("annulla-risposta").addEventListener("click", annullaRisposta);
    $("annulla-modifica").addEventListener("click", () => {
      annullaModifica();
      $("testo").value = "";
    });
    $("blocca-chat").addEventListener("click", azione(blocca));
    $("sblocco").addEventListener("submit", azione(sblocca));
    $("accetta-richiesta").addEventListener("click", azione(accettaRichiesta));
    // Unlocks end when the window loses the focus; coming back shows what is open now.
    window.addEventListener("blur", () => setTimeout(aggiorna, 500));
    window.addEventListener("focus", aggiorna);
    await aggiornaElenco();
  };

  return Object.freeze({avvia, apri, chiudi, eventi});
})();
