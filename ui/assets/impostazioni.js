"use strict";
// The settings: the name others see, the passphrase of this PC, and the account's archives.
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

  // The archive's passphrase is read once and the field emptied before the dialog opens.
  const passphraseDellArchivio = () => {
    const campo = $("passphrase-archivio");
    const letta = campo.value || null;
    campo.value = "";
    return letta;
  };

  const conLaBarra = async (lavoro) => {
    const barra = $("avanzamento-archivio");
    barra.value = 0;
    barra.hidden = false;
    try {
      return await lavoro();
    } finally {
      barra.hidden = true;
    }
  };

  const esporta = async () => {
    const passphrase = passphraseDellArchivio();
    const scritto = await conLaBarra(() => valore("desktop_esporta_archivio",
      {scopo: $("scopo-archivio").value, passphrase}));
    if (scritto) $("esito-impostazioni").textContent = `${testi.archivioEsportato} ${scritto.allegati}`;
  };

  const importa = async () => {
    const passphrase = passphraseDellArchivio();
    const importato = await conLaBarra(() => valore("desktop_importa_archivio", {passphrase}));
    if (importato) {
      $("esito-impostazioni").textContent =
        `${testi.archivioImportato} ${importato.messaggi + importato.messaggi_di_gruppo}`;
    }
  };

  // The engine's progress moves the bar while an archive is written or read.
  const eventi = (lista) => {
    const barra = $("avanzamento-archivio");
    for (const e of lista) {
      if (e.type !== "archivio_avanzamento" || e.totale === 0) continue;
      barra.max = e.totale;
      barra.value = e.fatti;
    }
  };

  const avvia = () => {
    $("apri-impostazioni").addEventListener("click", azione(apri));
    $("modulo-nome").addEventListener("submit", azione(salvaNome));
    $("modulo-passphrase").addEventListener("submit", azione(impostaPassphrase));
    $("modulo-archivio").addEventListener("submit", azione(esporta));
    $("importa-archivio").addEventListener("click", azione(importa));
  };

  return Object.freeze({avvia, eventi});
})();
