#pragma once
// The group operations' log lines.

#include <string>
#include <utility>
#include <vector>

#include "qv/esecuzione/registro.hpp"

namespace qv::client::gruppi {

inline void annota(std::string messaggio, std::vector<std::pair<std::string, std::string>> campi = {}) {
  esecuzione::registra({esecuzione::Livello::Info, "qv_client::groups", std::move(messaggio), std::move(campi)});
}

}  // namespace qv::client::gruppi
