#include "chiamate/ambiente.hpp"

#include <fmt/format.h>

namespace qv::desktop::chiamate {

std::string outcome_log_line(chiamata::EsitoChiamata esito, std::uint32_t secondi) {
  using chiamata::EsitoChiamata;
  std::string come;
  switch (esito) {
    case EsitoChiamata::SenzaRisposta:
      come = "senza-risposta";
      break;
    case EsitoChiamata::Durata:
      come = fmt::format("durata-{}s", secondi);
      break;
    case EsitoChiamata::Fallita:
      come = "non-riuscita";
      break;
    default:
      come = "persa";
  }
  return fmt::format("chiamata riga-da-scrivere={} (W4)", come);
}

}  // namespace qv::desktop::chiamate
