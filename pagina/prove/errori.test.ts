// An error's sentence from the core's pieces: the person it is about named as the window names her.
import assert from "node:assert/strict";
import {describe, it} from "node:test";
import {fraseDellErrore, type Pezzi} from "../src/logica/errori";
import {testi} from "../src/testi";

const pezzi = (p: string[], al_diario = false, allarme = false): Pezzi => ({pezzi: p, al_diario, allarme});

describe("an error's sentence", () => {
  const casi: [string, string, string, Pezzi, string][] = [
    ["a blocked person, by her chat's name: the window's sentence, one name", "bloccato",
      "«sconosciuto.9f6a86e152719790f5c8» e bloccata: sbloccala per scriverle", pezzi(["Bruno Bianchi…"]),
      "«Bruno Bianchi…» e' bloccata: sbloccala per scriverle"],
    ["a request to accept, by the name the core found", "richiesta_da_accettare",
      "«Bruno» ti ha scritto per primo: accetta la richiesta per rispondere", pezzi(["Bruno"]),
      "«Bruno» ti ha scritto per primo: accetta la richiesta per rispondere"],
    ["a person's code without a piece keeps the core's text", "pausa_sua", "«x» ha messo la conversazione in pausa",
      pezzi([""]), "«x» ha messo la conversazione in pausa"],
    ["another code: the core's text and its pieces", "consegna_parziale", "il messaggio non è arrivato su 2 dei suoi dispositivi",
      pezzi(["2"]), "il messaggio non è arrivato su 2 dei suoi dispositivi (2)"],
    ["pieces for the log stay out", "rete", "non si raggiunge il server", pezzi(["", ""], true), "non si raggiunge il server"],
    ["an alarm is said as one", "vista_divisa_due_radici", "due radici", pezzi(["anna"], false, true),
      "Attenzione: due radici (anna)"],
    ["an invite cut short: the window's sentence, not the engine's", "link_invito_incompleto",
      "il link d'invito e troncato o alterato", pezzi([]), testi.frasiDegliErrori["link_invito_incompleto"]!],
    ["an invite from a newer version: the window's sentence", "link_invito_piu_nuovo",
      "il link d'invito viene da una versione piu nuova", pezzi([]), testi.frasiDegliErrori["link_invito_piu_nuovo"]!],
    ["a damaged invite: the window's sentence", "link_invito_rovinato",
      "questo link non e piu quello che era stato scritto", pezzi([]), testi.frasiDegliErrori["link_invito_rovinato"]!],
    ["a text with no link in it: the window's sentence", "link_non_valido",
      "non contiene nessun link di morvane", pezzi([]), testi.frasiDegliErrori["link_non_valido"]!],
  ];
  for (const [come, code, detto, p, atteso] of casi) {
    it(come, () => assert.equal(fraseDellErrore(code, detto, p, testi.frasiDegliErrori, testi.attenzione), atteso));
  }
});
