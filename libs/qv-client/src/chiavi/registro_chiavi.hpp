#pragma once
// The key directory's log lines, and its refusal of a served device list.

#include <expected>
#include <string>
#include <utility>

#include "annotatore.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client::chiavi {

inline void avvisa(std::string messaggio, std::string errore) {
  annota.con_errore(esecuzione::Livello::Avviso, std::move(messaggio), std::move(errore));
}

inline std::unexpected<ClientError> elenco_rifiutato(std::string testo) {
  return std::unexpected(errore<Codice::elenco_dispositivi>(std::move(testo)));
}

}  // namespace qv::client::chiavi
