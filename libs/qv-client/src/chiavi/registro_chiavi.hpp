#pragma once
// The key directory's log lines.

#include <string>
#include <utility>
#include <vector>

#include "qv/esecuzione/registro.hpp"

namespace qv::client::chiavi {

inline constexpr std::string_view kAreaMotore = "qv_client::engine";

inline void annota(esecuzione::Livello livello, std::string messaggio,
                   std::vector<std::pair<std::string, std::string>> campi = {}) {
  esecuzione::registra({livello, std::string(kAreaMotore), std::move(messaggio), std::move(campi)});
}

inline void avvisa(std::string messaggio, std::string errore) {
  annota(esecuzione::Livello::Avviso, std::move(messaggio), {{"errore", std::move(errore)}});
}

}  // namespace qv::client::chiavi
