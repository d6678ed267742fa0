"use strict";
// The main window's road: the passphrase question when this PC has one, the device-link code
// until the phone confirms it, then the chats, with the core's events as they come.
(() => {
  const {testi, $, valore, spiega, disegna, pausa, esitoPassphrase} = window.morvaneUi;
  const mostra = (id) => {
    for (const s of ["attesa", "non-pronto", "chiedi-passphrase", "collega", "chat"]) $(s).hidden = s !== id;
  };

  // Resolves once the store is open with the passphrase typed in.
  const chiediPassphrase = () => new Promise((aperto) => {
    mostra("chiedi-passphrase");
    $("passphrase-avvio").focus();
    $("modulo-avvio").addEventListener("submit", async (evento) => {
      evento.preventDefault();
      const campo = $("passphrase-avvio");
      try {
        const esito = await valore("desktop_apri_con_passphrase", {passphrase: campo.value});
        campo.value = "";
        if (esito.esito === "aperto") {
          aperto();
          return;
        }
        $("passphrase-esito").textContent = esitoPassphrase(esito);
      } catch (e) {
        $("passphrase-esito").textContent = await spiega(e);
      }
    });
  });

  const nuovoCodice = async () => {
    const codice = await valore("qv_client_prepare_device_link");
    $("codice").textContent = codice;
    $("impronta").textContent = await valore("qv_device_link_fingerprint", {code: codice});
    try {
      disegna($("quadretto"), await valore("desktop_quadretto_del_collegamento", {codice}));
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
      }
      window.morvaneChat.eventi(eventi);
      window.morvaneGruppi.eventi(eventi);
      window.morvaneImpostazioni.eventi(eventi);
    });
    try {
      $("indirizzo").textContent = (await valore("qv_client_me")).username || "";
    } catch (_) {
      $("indirizzo").textContent = "";
    }
    window.morvaneInviti.avvia();
    window.morvaneImpostazioni.avvia();
    await window.morvaneGuasti.avvia();
    await window.morvaneChat.avvia();
    await window.morvaneGruppi.avvia();
    await connetti();
  };

  const avvia = async () => {
    const passphrase = await valore("desktop_stato_della_passphrase");
    if (passphrase.serve) await chiediPassphrase();
    mostra("attesa");
    if (!(await valore("qv_client_is_registered"))) {
      await collega();
      $("collega-stato").textContent = testi.collegato;
    }
    await chat();
  };
  avvia().catch(async (e) => {
    $("non-pronto-testo").textContent = await spiega(e);
    mostra("non-pronto");
  });
})();
