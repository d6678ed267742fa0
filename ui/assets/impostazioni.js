"use strict";
// The settings: the name others see, and the passphrase of this PC.
window.morvaneImpostazioni = (() => {
  const {testi, $, valore, azione, esitoPassphrase} = window.morvaneUi;

  const apri = async () => {
    window.morvaneInviti.apriPannello("pannello-impostazioni");
    $("esito-impostazioni").textContent = "";
    try {
      $("mio-nome").value = (await valore("qv_client_mio_nome_mostrato")) || "";
    } catch (_) {
      $("mio-nome").value = "";
    }
    const stato = await valore("desktop_stato_della_passphrase");
    $("stato-passphrase").textContent = stato.impostata ? testi.passphraseSi : testi.passphraseNo;
  };

  const salvaNome = async () => {
    await valore("qv_client_imposta_nome_mostrato", {nome: $("mio-nome").value});
    $("esito-impostazioni").textContent = testi.nomeSalvato;
  };

  const impostaPassphrase = async () => {
    const attuale = $("passphrase-attuale"), nuova = $("passphrase-nuova");
    const esito = await valore("desktop_imposta_passphrase",
      {attuale: attuale.value || null, nuova: nuova.value || null});
    attuale.value = "";
    nuova.value = "";
    $("esito-impostazioni").textContent = esitoPassphrase(esito);
    const stato = await valore("desktop_stato_della_passphrase");
    $("stato-passphrase").textContent = stato.impostata ? testi.passphraseSi : testi.passphraseNo;
  };

  const avvia = () => {
    $("apri-impostazioni").addEventListener("click", azione(apri));
    $("modulo-nome").addEventListener("submit", azione(salvaNome));
    $("modulo-passphrase").addEventListener("submit", azione(impostaPassphrase));
  };

  return Object.freeze({avvia});
})();
