#pragma once
// The key directory's log lines, and its refusal of a served device list.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "qv/esecuzione/registro.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client::chiavi {

inline constexpr std::string_view kAreaMotore = "qv_client::engine";

inline void annota(esecuzione::Livello livello, std::string messaggio,
                   std::vector<std::pair<std::string, std::string>> campi = {}) {
  esecuzione::registra({livello, std::string(kAreaMotore), std::move(messaggio), std::move(campi)});
}

inline void avvisa(std::string messaggio, std::string errore) {
  annota(esecuzione::Livello::Avviso, std::move(messaggio), {{"errore", std::move(errore)}});
}

inline std::unexpected<ClientError> elenco_rifiutato(std::string testo) {
  return std::unexpected(errore<Codice::elenco_dispositivi>(std::move(testo)));
}

}  // namespace qv::client::chiavi
