#pragma once
// What the request core and the reply readers refuse with. Each kind is one client error of
// the same stable code; the client turns it into its own error, which owns the texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/error.hpp"

namespace qv::trasporto {

struct ErroreApi {
  enum class Kind : std::uint8_t {
    Rete,
    Server,
    ServerSenzaSpazio,
    CollegamentoScaduto,
    DestinatarioSospeso,
    DispositivoSuperato,
    CollegamentoOccupato,
    TroppiAllegatiAperti,
    QuotaAllegatiEsaurita,
    PassaggioInCorso,
    RientroDaConcludere,
    SvuotamentoNonRiuscito,
    KeyTransparency,
    ElencoDispositivi,
    RegistroRipartito,
    OrologioIndietro,
    Protocollo,
  };

  Kind kind;
  // Rete: its text; Server: the service's message; KeyTransparency, ElencoDispositivi: the detail.
  std::string testo{};
  // Server.
  std::uint16_t status = 0;
  // RegistroRipartito: the entries the server declares and those already verified;
  // OrologioIndietro: the hours behind, in `dichiarate`.
  std::uint64_t dichiarate = 0;
  std::uint64_t verificate = 0;
  // Protocollo: the refusal itself, which the client error carries as it is.
  std::optional<protocol::ProtocolError> errore_di_protocollo{};

  static ErroreApi rete(std::string testo) { return {Kind::Rete, std::move(testo)}; }
  static ErroreApi server(std::uint16_t status, std::string messaggio) { return {Kind::Server, std::move(messaggio), status}; }
  static ErroreApi key_transparency(std::string dettaglio) { return {Kind::KeyTransparency, std::move(dettaglio)}; }
  static ErroreApi elenco_dispositivi(std::string dettaglio) { return {Kind::ElencoDispositivi, std::move(dettaglio)}; }
  // A list that failed its check: the check's own detail, which the kind's text leads in once.
  static ErroreApi elenco_dispositivi(const protocol::ProtocolError& e) {
    return elenco_dispositivi(e.kind == protocol::ProtocolError::Kind::UntrustedDeviceList ? std::string(e.detail) : e.text());
  }
  static ErroreApi registro_ripartito(std::uint64_t dichiarate, std::uint64_t verificate) {
    return {Kind::RegistroRipartito, {}, 0, dichiarate, verificate};
  }
  static ErroreApi protocollo(protocol::ProtocolError errore) {
    ErroreApi out{Kind::Protocollo};
    out.errore_di_protocollo = errore;
    return out;
  }
  static ErroreApi orologio_indietro(std::uint64_t ore) { return {Kind::OrologioIndietro, {}, 0, ore}; }

  // The client error's stable code ("aggiornamento_richiesto" for a 426 from the service).
  std::string_view codice() const;
  // The client error's parameters, in order.
  std::vector<std::string> pezzi() const;
  // The text the user reads.
  std::string text() const;

  bool operator==(const ErroreApi&) const = default;
};

}  // namespace qv::trasporto
