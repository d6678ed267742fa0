"use strict";
// What every part of the main window shares: the command call, readable errors, the QR drawing.
window.morvaneUi = (() => {
  const testi = window.testiMorvane;
  const $ = (id) => document.getElementById(id);
  const invoca = (nome, argomenti) => window.morvane.invoca(nome, argomenti);

  // Every command answers {"ok": value} or an error object.
  const valore = async (nome, argomenti) => {
    const risposta = await invoca(nome, argomenti);
    if (risposta !== null && typeof risposta === "object" && "ok" in risposta) return risposta.ok;
    const errore = new Error(risposta && risposta.error ? risposta.error : String(risposta));
    errore.code = (risposta && risposta.code) || "";
    errore.dettagli = (risposta && risposta.dettagli) || [];
    throw errore;
  };

  // The core's sentence, with the pieces its code may show; those kept for the log stay out.
  const spiega = async (e) => {
    const testo = e && e.message ? e.message : String(e);
    if (!e || !e.code) return testo;
    try {
      const frase = await valore("desktop_frase_dell_errore",
        {code: e.code, dettagli: e.dettagli, chi: null, sconosciuto: testi.sconosciuto});
      if (!frase) return testo;
      const pezzi = frase.al_diario ? [] : frase.pezzi.filter((p) => p !== "");
      const detto = pezzi.length ? `${testo} (${pezzi.join(", ")})` : testo;
      return frase.allarme ? `${testi.attenzione} ${detto}` : detto;
    } catch (_) {
      return testo;
    }
  };

  let togliErrore = null;
  const mostraErrore = async (e) => {
    const riga = $("errore");
    riga.textContent = await spiega(e);
    riga.hidden = false;
    clearTimeout(togliErrore);
    togliErrore = setTimeout(() => { riga.hidden = true; }, 15000);
  };
  // A handler whose failure is shown, never lost.
  const azione = (fatto) => async (evento) => {
    if (evento && evento.preventDefault) evento.preventDefault();
    try {
      await fatto(evento);
    } catch (e) {
      await mostraErrore(e);
    }
  };

  const disegna = (tela, quadretto) => {
    const lato = quadretto.lato + 8;
    const modulo = Math.floor(tela.width / lato);
    const g = tela.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, tela.width, tela.height);
    g.fillStyle = "#000";
    quadretto.righe.forEach((riga, y) => {
      for (let x = 0; x < riga.length; x++) {
        if (riga[x] === "1") g.fillRect((x + 4) * modulo, (y + 4) * modulo, modulo, modulo);
      }
    });
    tela.hidden = false;
  };

  const elemento = (tag, classe, testo) => {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (testo !== undefined) e.textContent = testo;
    return e;
  };
  const bottone = (testo, fatto) => {
    const b = elemento("button", "", testo);
    b.type = "button";
    b.addEventListener("click", azione(fatto));
    return b;
  };
  const pausa = (ms) => new Promise((fatto) => setTimeout(fatto, ms));

  // Events say that something changed and the views are read again: at most one reading at a
  // time, and one more when asked while it runs; its failure is shown.
  const unaAllaVolta = (leggi) => {
    let inCorso = null;
    let ancora = false;
    return () => {
      if (inCorso) {
        ancora = true;
        return;
      }
      inCorso = (async () => {
        do {
          ancora = false;
          try {
            await leggi();
          } catch (e) {
            await mostraErrore(e);
          }
        } while (ancora);
        inCorso = null;
      })();
    };
  };

  // The name a person chose for a chat, or the name it shows of itself: blanks are no name, as in
  // the core's names.
  const nomeScelto = (chat) => [chat.soprannome, chat.nome_mostrato].map((n) => (n || "").trim()).find((n) => n) || "";

  // What a passphrase answer tells the person.
  const esitoPassphrase = (esito) => {
    switch (esito.esito) {
      case "sbagliata":
        return esito.attesa_s ? `${testi.passphraseSbagliata} ${testi.passphraseAttendi} ${esito.attesa_s} ${testi.secondi}.`
          : testi.passphraseSbagliata;
      case "attendi": return `${testi.passphraseAttendi} ${esito.attesa_s} ${testi.secondi}.`;
      case "corta": return `${testi.passphraseCorta} ${esito.minimo} ${testi.caratteri}.`;
      case "fatto": return testi.passphraseImpostata;
      case "senza": return testi.passphraseTolta;
      default: return esito.esito;
    }
  };

  return Object.freeze({testi, $, invoca, valore, spiega, mostraErrore, azione, disegna, elemento, bottone, pausa, unaAllaVolta,
    esitoPassphrase, nomeScelto});
})();
