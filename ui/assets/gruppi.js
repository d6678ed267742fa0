"use strict";
// Groups beside the chats: the list, a new group, people added from the chats, the group's
// conversation with its history and sending, members leaving, and invitations still pending.
window.morvaneGruppi = (() => {
  const {testi, $, valore, azione, elemento, unaAllaVolta, nomeScelto} = window.morvaneUi;
  const kPagina = 50;

  let gruppi = [];
  let aperto = null;
  // Who left each group, as the events told it in this run: the group's record no longer
  // names them once they are taken out.
  const uscite = new Map();

  const gruppoDi = (id) => gruppi.find((g) => g.id === id);
  const nomeDelGruppo = (g) => g.name || g.nome_intero || testi.gruppoSenzaNome;
  const nomeDelMembro = (g, etichetta) => {
    const m = g && g.membri.find((x) => x.label === etichetta);
    return (m && m.nome_mostrato) || etichetta;
  };

  const disegnaElenco = () => {
    $("elenco-gruppi").replaceChildren(...gruppi.map((g) => {
      const voce = elemento("li", g.id === aperto ? "aperta" : "");
      voce.dataset.gruppo = g.id;
      voce.append(elemento("span", "nome", nomeDelGruppo(g)));
      const sotto = g.richiesta ? testi.invitoAlGruppo : `${g.persone} ${testi.persone}`;
      voce.append(elemento("span", "anteprima", sotto));
      if (g.richiesta) voce.classList.add("richiesta");
      voce.addEventListener("click", azione(() => apri(g.id)));
      return voce;
    }));
  };

  const aggiornaElenco = async () => {
    gruppi = await valore("qv_client_groups");
    disegnaElenco();
  };

  const disegnaTestata = () => {
    const g = gruppoDi(aperto);
    $("titolo-gruppo").textContent = g ? nomeDelGruppo(g) : "";
    const membri = g ? g.membri.map((m) => (m.io ? testi.io : m.nome_mostrato || m.label)) : [];
    $("membri-gruppo").textContent = membri.join(", ");
    const invito = Boolean(g && g.richiesta);
    $("invito-al-gruppo").hidden = !invito;
    if (invito) $("chi-invita").textContent = g.chi_invita || testi.sconosciuto;
    $("scrivi-gruppo").hidden = invito;
    $("aggiungi-persone").hidden = invito || !g || g.sfrattato;
    $("esci-gruppo").hidden = invito || !g;
  };

  // The chats whose person is not in the group yet, to be ticked.
  const disegnaPersone = async () => {
    const g = gruppoDi(aperto);
    const chat = await valore("qv_client_conversations");
    const dentro = new Set(g ? g.membri.map((m) => m.label) : []);
    const fuori = chat.filter((c) => !c.richiesta && !dentro.has(c.chiave_invio));
    $("persone-da-aggiungere").replaceChildren(...fuori.map((c) => {
      const voce = elemento("li");
      const casella = elemento("input");
      casella.type = "checkbox";
      casella.value = c.chiave_invio;
      const etichetta = elemento("label");
      etichetta.append(casella, elemento("span", "", ` ${nomeScelto(c) || c.chiave_invio}`));
      voce.append(etichetta);
      return voce;
    }));
  };

  const disegnaMessaggio = (g, m) => {
    const voce = elemento("li", m.outgoing ? "mio" : "suo");
    voce.dataset.uid = m.uid;
    voce.dataset.stato = m.state;
    voce.append(elemento("span", "chi", m.outgoing ? testi.io : nomeDelMembro(g, m.peer)));
    voce.append(elemento("span", "corpo", m.deleted ? testi.eliminato : m.body));
    if (m.outgoing && m.state === "non_inviato") voce.append(elemento("span", "non-inviato", ` ${testi.nonInviato}`));
    return voce;
  };

  const carica = async () => {
    if (!aperto) return;
    const id = aperto;
    const pagina = await valore("qv_client_group_messages_before",
      {group_id: id, before_at_ms: 0, before_id: 0, limit: kPagina});
    if (id !== aperto) return;
    const g = gruppoDi(id);
    const righe = pagina.map((m) => ({at: m.at_ms, voce: disegnaMessaggio(g, m)}));
    for (const u of uscite.get(id) || []) {
      const voce = elemento("li", "sistema", `${u.nome} ${testi.uscitoDalGruppo}`);
      voce.dataset.uscito = u.etichetta;
      righe.push({at: u.at, voce});
    }
    righe.sort((a, b) => a.at - b.at);
    const lista = $("storia-gruppo");
    if (!righe.length) lista.replaceChildren(elemento("li", "vuota", testi.nessunMessaggio));
    else lista.replaceChildren(...righe.map((r) => r.voce));
    lista.scrollTop = lista.scrollHeight;
  };

  const apri = async (id) => {
    aperto = id;
    window.morvaneChat.chiudi();
    window.morvaneInviti.apriPannello("gruppo");
    $("esito-gruppo").textContent = "";
    await aggiornaElenco();
    disegnaTestata();
    const {giro} = await valore("desktop_conversazione_aperta", {peer: `group:${id}`});
    await carica();
    await valore("desktop_vista_disegnata", {giro});
    await disegnaPersone();
  };
  // Another chat took the panel.
  const chiudi = () => {
    aperto = null;
    disegnaElenco();
  };

  const crea = async () => {
    const campo = $("nome-gruppo");
    const g = await valore("qv_client_create_group", {name: campo.value});
    campo.value = "";
    await apri(g.id);
  };

  const aggiungi = async () => {
    const scelti = [...$("persone-da-aggiungere").querySelectorAll("input:checked")].map((c) => c.value);
    if (!scelti.length || !aperto) return;
    await valore("qv_client_invite_to_group", {group_id: aperto, usernames: scelti});
    $("esito-gruppo").textContent = testi.personeAggiunte;
    await aggiornaElenco();
    disegnaTestata();
    await disegnaPersone();
  };

  const invia = async () => {
    const campo = $("testo-gruppo");
    if (!campo.value.trim() || !aperto) return;
    await valore("qv_client_send_to_group", {group_id: aperto, body: campo.value});
    campo.value = "";
    await carica();
  };

  const esci = async () => {
    const id = aperto;
    await valore("qv_client_leave_group", {group_id: id});
    aperto = null;
    uscite.delete(id);
    window.morvaneInviti.apriPannello("");
    await aggiornaElenco();
  };

  const accettaInvito = async () => {
    await valore("qv_client_accetta_gruppo_in_richiesta", {group_id: aperto});
    await aggiornaElenco();
    disegnaTestata();
    await carica();
    await disegnaPersone();
  };

  const aggiorna = unaAllaVolta(async () => {
    await aggiornaElenco();
    if (aperto) {
      disegnaTestata();
      await carica();
    }
  });
  const kDeiGruppi = /^group_/;
  const eventi = (lista) => {
    for (const e of lista) {
      if (e.type !== "group_left" || e.uscito_altrove) continue;
      const voci = uscite.get(e.group_id) || [];
      voci.push({etichetta: e.who, nome: nomeDelMembro(gruppoDi(e.group_id), e.who), at: Date.now()});
      uscite.set(e.group_id, voci);
    }
    if (lista.some((e) => kDeiGruppi.test(e.type))) aggiorna();
  };

  const avvia = async () => {
    $("apri-nuovo-gruppo").addEventListener("click", () => {
      window.morvaneInviti.apriPannello("pannello-nuovo-gruppo");
      $("nome-gruppo").focus();
    });
    $("modulo-nuovo-gruppo").addEventListener("submit", azione(crea));
    $("aggiungi-persone").addEventListener("submit", azione(aggiungi));
    $("scrivi-gruppo").addEventListener("submit", azione(invia));
    $("esci-gruppo").addEventListener("click", azione(esci));
    $("accetta-gruppo").addEventListener("click", azione(accettaInvito));
    window.addEventListener("focus", aggiorna);
    await aggiornaElenco();
  };

  return Object.freeze({avvia, apri, chiudi, eventi});
})();
