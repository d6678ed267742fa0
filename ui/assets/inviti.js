"use strict";
// First contact: the invite this account shows (its link and QR), and an invite pasted here,
// looked at before it is accepted.
window.morvaneInviti = (() => {
  const {$, valore, azione, disegna} = window.morvaneUi;
  const pannelli = ["pannello-invito", "pannello-incolla", "pannello-impostazioni", "conversazione",
    "pannello-nuovo-gruppo", "gruppo"];
  const apriPannello = (id) => {
    for (const p of pannelli) $(p).hidden = p !== id;
  };
  let incollato = "";

  const mostraInvito = async () => {
    apriPannello("pannello-invito");
    const invito = await valore("qv_client_codice_da_mostrare");
    $("mio-link").textContent = invito.link;
    disegna($("quadretto-invito"), invito.quadretto);
  };

  const guarda = async () => {
    incollato = $("link-incollato").value.trim();
    $("anteprima").hidden = true;
    const vista = await valore("qv_client_preview_invite", {testo: incollato});
    $("anteprima-nome").textContent = vista.nome || vista.nome_istituzionale || vista.impronta;
    $("anteprima-impronta").textContent = vista.impronta;
    $("anteprima").hidden = false;
  };

  const accetta = async () => {
    const {peer} = await valore("qv_client_accept_invite", {testo: incollato, peer: null});
    incollato = "";
    $("link-incollato").value = "";
    $("anteprima").hidden = true;
    await window.morvaneChat.apri(peer);
  };

  const avvia = () => {
    $("apri-invito").addEventListener("click", azione(mostraInvito));
    $("apri-incolla").addEventListener("click", azione(async () => {
      apriPannello("pannello-incolla");
      $("link-incollato").focus();
    }));
    $("modulo-incolla").addEventListener("submit", azione(guarda));
    $("accetta-invito").addEventListener("click", azione(accetta));
  };

  return Object.freeze({avvia, apriPannello});
})();
