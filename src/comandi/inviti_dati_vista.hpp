#pragma once
// An invite given, as the list of invites given shows it: its state, the time it has left,
// the action offered and the points to read beside it.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "qv/client/contatti/inviti_dati.hpp"
#include "qv/protocol/json/value.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/regole/persone/inviti_dati.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::client {
class Client;
}

namespace qv::desktop {

// What the list holds, with nothing known of its use.
regole::IssuedInviteState state_of_given(const qv::client::InvitoDato& dato);
// The service's report of an access invite laid over what the list holds.
regole::IssuedInviteState with_live_state(const regole::IssuedInviteState& dato, const protocol::StatoInvitoResponse& vivo);

varco::Oggetto invite_link_item(const regole::IssuedInviteState& invito, std::uint64_t now_ms, bool porta);

// The entry of the list with that digest, or the reply that refuses it.
[[nodiscard]] std::expected<qv::client::InvitoDato, protocol::json::Value> invite_link_by_digest(qv::client::Client& motore,
                                                                                  std::string_view digest);

// The whole list, open invites first, then the newest.
protocol::json::Value invite_link_items(const std::vector<qv::client::InvitoDato>& dati, std::uint64_t now_ms);

}  // namespace qv::desktop
