#pragma once
// The direct transfers' STUN servers, taken from the service's ICE answer. TURN never reaches
// them: a direct transfer that cannot meet its peer without a relay does not take place.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "qv/esecuzione/custodito.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::size_t kMassimoStunDiretti = 4;

struct ImpostazioniDirette {
  // None until the first ICE answer.
  std::optional<std::vector<std::string>> stun;
};

// Keeps, in order, the trimmed URLs whose scheme is "stun" in any letter case, at most
// kMassimoStunDiretti, in place of the list held before.
void set_stun_servers(Engine& engine, const std::vector<std::string>& urls);
std::optional<std::vector<std::string>> direct_stun_urls(Engine& engine);

}  // namespace qv::client
