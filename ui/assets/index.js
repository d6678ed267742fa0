"use strict";
// The main window: the first start shows the device-link code until the phone confirms it;
// a linked PC connects and lists what arrives.
(() => {
  const testi = window.testiMorvane;
  const invoca = (nome, argomenti) => window.morvane.invoca(nome, argomenti);
  const $ = (id) => document.getElementById(id);
  const mostra = (id) => {
    for (const s of ["attesa", "non-pronto", "collega", "chat"]) $(s).hidden = s !== id;
  };
  // Every command answers {"ok": value} or an error object.
  const valore = async (nome, argomenti) => {
    const risposta = await invoca(nome, argomenti);
    if (risposta !== null && typeof risposta === "object" && "ok" in risposta) return risposta.ok;
    const errore = new Error(risposta && risposta.error ? risposta.error : String(risposta));
    errore.code = risposta && risposta.code;
    throw errore;
  };
  const pausa = (ms) => new Promise((fatto) => setTimeout(fatto, ms));

  const disegna = (quadretto) => {
    const tela = $("quadretto");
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

  const nuovoCodice = async () => {
    const codice = await valore("qv_client_prepare_device_link");
    $("codice").textContent = codice;
    $("impronta").textContent = await valore("qv_device_link_fingerprint", {code: codice});
    try {
      disegna(await valore("desktop_quadretto_del_collegamento", {codice}));
    } catch (_) {
      $("quadretto").hidden = true;
    }
  };

  const collega = async () => {
    mostra("collega");
    await nuovoCodice();
    $("collega-stato").textContent = testi.collegaInAttesa;
    for (;;) {
      await pausa(1000);
      try {
        const indirizzo = await valore("qv_client_complete_device_link");
        if (indirizzo !== null) return;
      } catch (e) {
        if (e.code !== "collegamento_scaduto") throw e;
        $("collega-stato").textContent = testi.collegaScaduto;
        await nuovoCodice();
      }
    }
  };

  const aggiungi = (chi, testo) => {
    const voce = document.createElement("li");
    const nome = document.createElement("span");
    nome.className = "chi";
    nome.textContent = chi;
    const corpo = document.createElement("span");
    corpo.textContent = testo;
    voce.append(nome, corpo);
    $("messaggi").append(voce);
  };

  const chat = async () => {
    mostra("chat");
    $("connessione").textContent = testi.disconnesso;
    let connesso = false;
    const connetti = () => valore("qv_client_connect").catch(() => {
      if (!connesso) setTimeout(connetti, 5000);
    });
    await window.morvane.ascolta("nucleo-eventi", (eventi) => {
      for (const e of eventi) {
        if (e.type === "connected") {
          connesso = true;
          $("connessione").textContent = testi.connesso;
        }
        if (e.type === "disconnected") {
          connesso = false;
          $("connessione").textContent = testi.disconnesso;
          // Sessions start only when asked: the next one is asked for after a pause.
          setTimeout(connetti, 2000);
        }
        if (e.type === "message_received") aggiungi(e.peer_name || e.peer || "", e.body || "");
        if (e.type === "message_synced") aggiungi(testi.io, e.body || "");
      }
    });
    await connetti();
  };

  const avvia = async () => {
    let registrato;
    try {
      registrato = await valore("qv_client_is_registered");
    } catch (e) {
      $("non-pronto-testo").textContent = e.message;
      mostra("non-pronto");
      return;
    }
    if (!registrato) {
      await collega();
      $("collega-stato").textContent = testi.collegato;
    }
    await chat();
  };
  avvia().catch((e) => {
    $("non-pronto-testo").textContent = e.message;
    mostra("non-pronto");
  });
})();
