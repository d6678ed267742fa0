"use strict";
// The call window's page: it draws the call view it is sent and sends the user's actions. The
// media are the program's own, beside the page; the page pulls nothing.
(() => {
  const $ = (id) => document.getElementById(id);

  const statoDi = {
    "sta-chiamando": "Sto chiamando…",
    "squilla": "Squilla…",
    "mi-collego": "Mi collego…",
    "connessa": "In chiamata",
  };
  const fineDi = {
    "da-qui": "Chiamata terminata.",
    "da-laggiu": "L'altra persona ha riattaccato.",
    "senza-risposta": "Nessuna risposta.",
    "guasto": "La chiamata si è interrotta.",
    "risposto-altrove": "Hai risposto su un altro dispositivo.",
    "rifiutato-altrove": "Hai rifiutato su un altro dispositivo.",
  };
  // What this PC lacks for the call, as the program says with every wake; a connection it could
  // not make comes with the reason.
  let manca = {};
  // A call that ended before it ever connected was not broken off nor hung up on, whoever ended it:
  // it did not connect, and the end says why, when that is known.
  const fine = (vista) =>
    !vista.ultima_mai_connessa ? fineDi[vista.ultima_fine]
      : manca.connessione ? `La chiamata non si è connessa: ${manca.connessione}.`
      : vista.ultima_non_verificata ? "La chiamata non si è connessa: non è stato possibile verificare l'altro dispositivo."
      : "La chiamata non si è connessa.";

  let connessaDa = null;
  let orologio = null;

  const mostraDurata = () => {
    const riga = $("durata");
    if (connessaDa === null) {
      riga.hidden = true;
      return;
    }
    const secondi = Math.max(0, Math.floor((Date.now() - connessaDa) / 1000));
    const mm = String(Math.floor(secondi / 60)).padStart(2, "0");
    const ss = String(secondi % 60).padStart(2, "0");
    riga.textContent = `${mm}:${ss}`;
    riga.hidden = false;
  };

  // A switch is pressed while what it names is on: a camera, a microphone or a speaker this PC
  // lacks never is.
  const premuto = (id, acceso) => $(id).setAttribute("aria-pressed", acceso ? "true" : "false");
  let ultima = null;
  const premi = () => {
    if (!ultima) return;
    premuto("muto", !ultima.muto && !manca.suono);
    premuto("video", ultima.con_video && !ultima.video_spento && !manca.telecamera);
    premuto("altoparlante", ultima.altoparlante && !manca.suono);
  };

  const disegna = (vista) => {
    if (!vista || typeof vista !== "object") return;
    $("chiamata").dataset.fase = vista.fase;
    const gruppo = vista.gruppo || null;
    // The peer is an address: the contact's name stands for it whenever the program gives one.
    $("chi").textContent = gruppo ? gruppo.nome : (vista.nome_mostrato || vista.peer || "");
    const libera = vista.fase === "libera";
    const arriva = vista.fase === "in-arrivo";
    $("stato").textContent = libera
      ? (fine(vista) || "Nessuna chiamata in corso.")
      : arriva ? (vista.video ? "Videochiamata in arrivo" : "Chiamata in arrivo")
      : (statoDi[vista.avanzamento] || vista.avanzamento);
    $("arrivo").hidden = !arriva;
    $("comandi").hidden = libera || arriva;
    // Only a video call has a camera to switch.
    $("video").hidden = !vista.con_video;
    ultima = vista;
    premi();
    const schermi = vista.schermi || [];
    const condivido = schermi.some((s) => s.mio);
    $("condividi-schermo").hidden = condivido || !vista.schermo_possibile;
    $("ferma-schermo").hidden = !condivido;
    // Whose screens the call carries: ours, and each peer's by the name the call knows it by.
    const altri = (s) => s.nome || (gruppo ? "Un partecipante" : (vista.nome_mostrato || "L'altra persona"));
    const condivisi = schermi.map((s) => (s.mio ? "Stai condividendo lo schermo." : `${altri(s)} condivide lo schermo.`));
    $("schermi-condivisi").textContent = condivisi.join(" ");
    $("schermi-condivisi").hidden = condivisi.length === 0;
    const elenco = $("partecipanti");
    elenco.replaceChildren();
    if (gruppo) {
      for (const p of gruppo.partecipanti || []) {
        const voce = document.createElement("li");
        voce.textContent = p.nome || p.username || "";
        voce.dataset.connessa = p.connessa ? "si" : "no";
        elenco.append(voce);
      }
    }
    elenco.hidden = !gruppo;
    connessaDa = typeof vista.connessa_ms === "number" ? vista.connessa_ms : null;
    clearInterval(orologio);
    mostraDurata();
    if (connessaDa !== null) orologio = setInterval(mostraDurata, 1000);
  };

  window.addEventListener("morvane-mancanze", (evento) => {
    const mancanze = (evento.detail && typeof evento.detail === "object") ? evento.detail : {};
    manca = mancanze;
    // An end already drawn takes the reason in.
    if (ultima) disegna(ultima);
    const righe = [];
    if (mancanze.suono) righe.push("Questo PC non ha microfono né altoparlante: gli altri non ti sentono e tu non li senti.");
    if (mancanze.telecamera) righe.push("Questo PC non ha una telecamera che si accenda: gli altri non ti vedono.");
    $("mancanze").textContent = righe.join(" ");
    $("mancanze").hidden = righe.length === 0;
  });

  const mostraErrore = (e) => {
    const riga = $("errore");
    riga.textContent = e && e.message ? e.message : String(e);
    riga.hidden = false;
  };

  const manda = async (cosa) => {
    const risposta = await window.morvane.invoca("desktop_azione_chiamata", {cosa});
    if (risposta && typeof risposta === "object" && "ok" in risposta) {
      disegna(risposta.ok);
    } else {
      mostraErrore(new Error(risposta && risposta.error ? risposta.error : String(risposta)));
    }
  };

  document.addEventListener("click", (evento) => {
    const bottone = evento.target.closest("button[data-cosa]");
    if (!bottone) return;
    manda(bottone.dataset.cosa).catch(mostraErrore);
  });

  // The camera of a video call runs only while the window is in sight.
  const inVista = () => manda(document.visibilityState === "visible" ? "davanti" : "dietro");
  document.addEventListener("visibilitychange", () => inVista().catch(mostraErrore));

  const avvia = async () => {
    await window.morvane.ascolta("chiamata-vista", disegna);
    const risposta = await window.morvane.invoca("desktop_stato_chiamata", {});
    if (risposta && "ok" in risposta) disegna(risposta.ok);
    await inVista();
  };
  avvia().catch(mostraErrore);
})();
