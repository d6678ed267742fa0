#pragma once
// What the three decisions on a group request share: only a pending request is decided on, and
// the request cache is emptied after every attempt, so that the list sees the decision at once.

#include <string_view>

#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"

namespace qv::desktop {

inline constexpr std::string_view kNonEUnaRichiesta = "il gruppo non e' una richiesta";

// A malformed id, or one of no pending request, is answered with the one text.
[[nodiscard]] Esito<void> require_richiesta(Client& client, std::string_view group_id);

template <class Decision>
auto decide_on_richiesta(const Nucleo& nucleo, std::string_view group_id, Decision&& decision)
    -> std::invoke_result_t<Decision, qv::client::Client&> {
  return run_group_body(nucleo, [&](ClientAperto& aperto) -> std::invoke_result_t<Decision, qv::client::Client&> {
    if (auto richiesta = require_richiesta(*aperto.adattatore, group_id); !richiesta) {
      return std::unexpected(richiesta.error());
    }
    auto esito = std::forward<Decision>(decision)(aperto.client);
    group_richiesta_cache_clear();
    return esito;
  });
}

}  // namespace qv::desktop
