/*
 * Holds the rules the call hosts share: which view may reach the window when a one-to-one call and
 * a group call compete for it, where a log line goes, and how an outcome becomes a log line or a
 * filed record. Apart from the two flags in Occupato, which the caller owns, nothing here keeps
 * state.
 */
#include "chiamate/ambiente.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "nucleo/nucleo.hpp"

namespace qv::desktop::chiamate {

bool view_to_emit(Occupato& occupato, const chiamata::CallView& vista, bool di_gruppo) {
  auto& mio = di_gruppo ? occupato.gruppo : occupato.chiamata;
  const auto& altro = di_gruppo ? occupato.chiamata : occupato.gruppo;
  const bool libera = vista.fase == "libera";
  // Stored even when the view is then held back: a free one-to-one view during a group call sets
  // `chiamata` to false and returns false, while a view that is not free is shown whatever the
  // other flag says.
  mio.store(!libera);
  return !libera || !altro.load();
}

void registro_log_if_ready(Nucleo* nucleo, std::string_view riga) {
  if (nucleo) {
    nucleo->log(riga);
  } else {
    std::fprintf(stderr, "morvane: %.*s\n", static_cast<int>(riga.size()), riga.data());
  }
}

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

std::optional<protocol::FineChiamata> call_record_of(const chiamata::DatiDellaChiamata& dati, bool ho_chiamato,
                                                     chiamata::EsitoChiamata esito, std::uint32_t secondi) {
  using Come = protocol::FineChiamata::Come;
  using chiamata::EsitoChiamata;
  // Persa and SenzaRisposta both keep these starting values, so their records differ only by what
  // `dati` and `ho_chiamato` say.
  protocol::FineChiamata fine{dati.call_id, Come::SenzaRisposta, std::nullopt, dati.video, ho_chiamato};
  switch (esito) {
    case EsitoChiamata::Persa:
    case EsitoChiamata::SenzaRisposta:
      break;
    case EsitoChiamata::Durata:
      fine.come = Come::Parlata;
      fine.durata_s = std::min(secondi, protocol::kMaxCallSeconds);
      break;
    case EsitoChiamata::Fallita:
      fine.come = Come::NonRiuscita;
      break;
    case EsitoChiamata::Nessuna:
      return std::nullopt;
  }
  if (!protocol::fine_chiamata_is_valid(fine)) return std::nullopt;
  return fine;
}

}  // namespace qv::desktop::chiamate
