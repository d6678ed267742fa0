#pragma once
// The contacts' log lines: a message and its fields, under one area.

#include <string>
#include <utility>
#include <vector>

#include "qv/esecuzione/registro.hpp"

namespace qv::client {

inline void log_contatti(esecuzione::Livello livello, std::string messaggio,
                         std::vector<std::pair<std::string, std::string>> campi = {}) {
  esecuzione::registra({livello, "qv_client::contatti", std::move(messaggio), std::move(campi)});
}

}  // namespace qv::client
