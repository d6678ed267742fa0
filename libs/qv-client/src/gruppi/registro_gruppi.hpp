#pragma once
// The group operations' log lines.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/esecuzione/registro.hpp"

namespace qv::client::gruppi {

inline constexpr std::string_view kArea = "qv_client::groups";

inline void annota(std::string messaggio, std::vector<std::pair<std::string, std::string>> campi = {}) {
  esecuzione::registra({esecuzione::Livello::Info, std::string(kArea), std::move(messaggio), std::move(campi)});
}

}  // namespace qv::client::gruppi
