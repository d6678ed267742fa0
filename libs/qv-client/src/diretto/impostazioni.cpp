/*
 * Keeps the engine's list of STUN servers for direct connections, filtered on the way in, and
 * hands out copies of it. The list sits behind a lock that each function takes for a single
 * statement.
 */
#include "qv/client/diretto/impostazioni.hpp"

#include "qv/client/engine.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::client {

namespace {

bool is_stun(std::string_view url) {
  // The whole scheme must match: "STUN:host" passes, "stuns:host" and a bare "host" do not.
  const auto colon = url.find(':');
  return colon != std::string_view::npos && regole::equals_ignoring_ascii_case(url.substr(0, colon), "stun");
}

}  // namespace

void set_stun_servers(Engine& engine, const std::vector<std::string>& urls) {
  std::vector<std::string> kept;
  for (const auto& url : urls) {
    if (kept.size() == kMassimoStunDiretti) break;
    const auto trimmed = regole::trim_white_space(url);
    if (is_stun(trimmed)) kept.emplace_back(trimmed);
  }
  // Replaces the former list even when no address was kept.
  engine.impostazioni_dirette.lock()->stun = std::move(kept);
}

std::optional<std::vector<std::string>> direct_stun_urls(Engine& engine) { return engine.impostazioni_dirette.lock()->stun; }

}  // namespace qv::client
