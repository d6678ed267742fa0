#pragma once
// The checks a group command makes before it touches a group: the id found among the groups,
// a group the user may manage (not a request, not one they were removed from), and whether the
// group is still a request.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "nucleo/client_aperto.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop {

inline constexpr std::string_view kGruppoRichiestaNonSiGestisce = "il gruppo e' una richiesta, non si gestisce";
inline constexpr std::string_view kTolto = "da questo gruppo sei stato tolto";

// The body gets the open core, its client and its engine; not ready, the stored error instead.
template <class Body>
auto run_group_body(const Nucleo& nucleo, Body&& body) -> std::invoke_result_t<Body, ClientAperto&> {
  auto aperto = open_facade_client(nucleo);
  if (!aperto) return std::unexpected(aperto.error());
  return std::forward<Body>(body)(*aperto);
}

// A malformed id is refused before the groups are read.
[[nodiscard]] varco::Esito<protocol::GroupInfo> group_of_id(qv::client::Client& client, std::string_view group_id);
[[nodiscard]] varco::Esito<protocol::GroupInfo> managed_group(qv::client::Client& client, std::string_view group_id);
[[nodiscard]] varco::Esito<void> refuse_richiesta(Client& client, std::string_view group_id);
// The group's unread messages as its line shows them: a request counts nothing.
[[nodiscard]] varco::Esito<std::uint32_t> unread_in_group(ClientAperto& aperto, std::string_view group_id);

}  // namespace qv::desktop
