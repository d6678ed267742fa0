/*
 * Turns an API error into three forms: a stable code, the variable parts of its message, and a
 * full Italian text. All three switch on kind, which also decides which of the other fields carry
 * meaning, so a new kind has to be considered in each of them.
 */
#include "qv/trasporto/api/errore_api.hpp"

#include <fmt/format.h>

namespace qv::trasporto {

// The code depends on kind alone, except for Server, where the status matters too. There is no
// default label, so compilers that warn about unhandled enumerators can point out a kind left out
// here.
std::string_view ErroreApi::codice() const {
  switch (kind) {
    case Kind::Rete:
      return "rete";
    case Kind::Server:
      // HTTP 426 means Upgrade Required, so it gets a code of its own; a 500 stays "server". The
      // other two methods treat both alike.
      return status == 426 ? "aggiornamento_richiesto" : "server";
    case Kind::ServerSenzaSpazio:
      return "server_senza_spazio";
    case Kind::CollegamentoScaduto:
      return "collegamento_scaduto";
    case Kind::DestinatarioSospeso:
      return "destinatario_sospeso";
    case Kind::DispositivoSuperato:
      return "dispositivo_superato";
    case Kind::CollegamentoOccupato:
      return "collegamento_occupato";
    case Kind::TroppiAllegatiAperti:
      return "troppi_allegati_aperti";
    case Kind::QuotaAllegatiEsaurita:
      return "quota_allegati_esaurita";
    case Kind::PassaggioInCorso:
      return "passaggio_in_corso";
    case Kind::RientroDaConcludere:
      return "rientro_da_concludere";
    case Kind::SvuotamentoNonRiuscito:
      return "svuotamento_non_riuscito";
    case Kind::KeyTransparency:
      return "key_transparency";
    case Kind::ElencoDispositivi:
      return "elenco_dispositivi";
    case Kind::RegistroRipartito:
      return "registro_ripartito";
    case Kind::OrologioIndietro:
      return "orologio_indietro";
    case Kind::Protocollo:
      return "protocollo";
  }
  // Reached only if kind holds a value outside the cases above.
  return "rete";
}

// Gives the values that vary within a message, in a fixed order, without the Italian wording.
// Order matters: Server gives the status and then the text, so 503 with "x" becomes {"503", "x"}.
std::vector<std::string> ErroreApi::pezzi() const {
  switch (kind) {
    case Kind::Rete:
      return {testo};
    case Kind::Server:
      return {std::to_string(status), testo};
    case Kind::RegistroRipartito:
      // The declared count comes first, then the verified one: 90 declared against 100 verified
      // gives {"90", "100"}.
      return {std::to_string(dichiarate), std::to_string(verificate)};
    case Kind::OrologioIndietro:
      // For this kind dichiarate holds hours of delay rather than a count of log entries, as the
      // message in text() shows.
      return {std::to_string(dichiarate)};
    default:
      return {};
  }
}

// Builds the full sentence, adding the detail held in testo, status or the counters where the kind
// has one.
std::string ErroreApi::text() const {
  switch (kind) {
    case Kind::Rete:
      return fmt::format("non si raggiunge il server: controlla la connessione. ({})", testo);
    case Kind::Server:
      return fmt::format("il server ha risposto {}: {}", status, testo);
    case Kind::ServerSenzaSpazio:
      return "il server non ha piu spazio per gli allegati";
    case Kind::CollegamentoScaduto:
      return "il codice di collegamento e scaduto: ne serve uno nuovo dal dispositivo da collegare";
    case Kind::DestinatarioSospeso:
      return "questo account e sospeso: il messaggio non gli arriva";
    case Kind::DispositivoSuperato:
      return "Morvane è attivo su un altro telefono: questo non riceve più messaggi";
    case Kind::CollegamentoOccupato:
      return "a questo codice ha gia risposto un altro account, prima di te: il dispositivo che lo mostrava puo "
             "essere entrato li. Su quel dispositivo togli Morvane da «Dispositivi» e inquadra il codice nuovo che "
             "compare";
    case Kind::TroppiAllegatiAperti:
      return "troppi allegati aperti insieme su questo account";
    case Kind::QuotaAllegatiEsaurita:
      return "la quota di allegati dell'account e esaurita";
    case Kind::PassaggioInCorso:
      return "passaggio a un telefono nuovo in corso";
    case Kind::RientroDaConcludere:
      return "il rientro su questo telefono non e ancora concluso: serve la rete, e si riprova da solo";
    case Kind::SvuotamentoNonRiuscito:
      return fmt::format(
          "Questo dispositivo non e riuscito a cancellare i dati del rientro non riuscito, e per sicurezza resta "
          "scollegato ({})",
          testo);
    case Kind::KeyTransparency:
      return "verifica di key transparency fallita: " + testo;
    case Kind::ElencoDispositivi:
      return "elenco dei dispositivi non attendibile: " + testo;
    case Kind::RegistroRipartito:
      return fmt::format(
          "il server dichiara {} voci del registro, ma ne avevamo gia verificate {}: puo essere un registro "
          "ripartito o una storia riscritta",
          dichiarate, verificate);
    case Kind::OrologioIndietro:
      return fmt::format(
          "l'orologio di questo dispositivo risulta indietro di {} ore rispetto a chi attesta, e percio ogni "
          "attestazione risulta datata nel futuro",
          dichiarate);
    case Kind::Protocollo:
      // The protocol error is optional. Without it the switch is left and the bare code
      // "protocollo" is returned, so the text is never empty for this reason.
      if (errore_di_protocollo) return errore_di_protocollo->text();
      break;
  }
  return std::string(codice());
}

}  // namespace qv::trasporto
