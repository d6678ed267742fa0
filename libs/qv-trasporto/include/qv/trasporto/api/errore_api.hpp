#pragma once
// What the request core and the reply readers refuse with. Each kind is one client error of
// the same stable code; the client turns it into its own error, which owns the texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  };

  Kind kind;
  // Rete: its text; Server: the service's message.
  std::string testo{};
  // Server.
  std::uint16_t status = 0;

  static ErroreApi rete(std::string testo) { return {Kind::Rete, std::move(testo)}; }
  static ErroreApi server(std::uint16_t status, std::string messaggio) { return {Kind::Server, std::move(messaggio), status}; }

  // The client error's stable code ("aggiornamento_richiesto" for a 426 from the service).
  std::string_view codice() const;
  // The client error's parameters, in order.
  std::vector<std::string> pezzi() const;

  bool operator==(const ErroreApi&) const = default;
};

}  // namespace qv::trasporto
