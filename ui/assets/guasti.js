"use strict";
// Fault reports: the notice while it waits for an answer, and the switch in the settings. The
// notice closes only on an explicit answer: sending moves the switch on, not sending moves it
// off, and either is then recorded as the choice.
window.morvaneGuasti = (() => {
  const {testi, $, valore, azione} = window.morvaneUi;

  const mostraStato = (stato) => {
    $("avviso-guasti").hidden = !stato.avviso;
    $("interruttore-guasti").checked = stato.acceso;
  };

  const aggiorna = async () => {
    try {
      mostraStato(await valore("qv_guasti_stato"));
    } catch (_) {
      // Reporting not started in this run: neither the notice nor the switch can say anything true.
      $("avviso-guasti").hidden = true;
      $("riga-guasti").hidden = true;
    }
  };

  const rispondi = (acceso) => async () => {
    await valore("qv_guasti_imposta", {acceso});
    await valore("qv_guasti_avviso_visto");
    await aggiorna();
  };

  const cambia = async () => {
    await valore("qv_guasti_imposta", {acceso: $("interruttore-guasti").checked});
    $("esito-impostazioni").textContent = $("interruttore-guasti").checked ? testi.guastiAccesi : testi.guastiSpenti;
    await aggiorna();
  };

  const avvia = async () => {
    $("invia-guasti").addEventListener("click", azione(rispondi(true)));
    $("non-inviare-guasti").addEventListener("click", azione(rispondi(false)));
    $("interruttore-guasti").addEventListener("change", azione(cambia));
    $("apri-impostazioni").addEventListener("click", azione(aggiorna));
    await aggiorna();
  };

  return Object.freeze({avvia});
})();
