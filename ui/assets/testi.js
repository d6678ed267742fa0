"use strict";
// The interface's texts; the pages set them as text, never as markup.
window.testiMorvane = Object.freeze({
  collegaInAttesa: "In attesa che il telefono confermi il codice…",
  collegaScaduto: "Il codice e' scaduto: eccone uno nuovo.",
  collegato: "Questo PC e' collegato al tuo account.",
  connesso: "Connesso",
  disconnesso: "Non connesso",
  io: "Io",
});
