/*
 * Passes the session's log lines to the common register under one fixed source name, moving the
 * message and its fields along.
 */
#pragma once
// The session's log lines.

#include <string>
#include <utility>
#include <vector>

#include "qv/esecuzione/registro.hpp"

namespace qv::client::sessione {

inline void annota(esecuzione::Livello livello, std::string messaggio,
                   std::vector<std::pair<std::string, std::string>> campi = {}) {
  esecuzione::registra({livello, "qv_client::engine", std::move(messaggio), std::move(campi)});
}

}  // namespace qv::client::sessione
