#pragma once
// The account's privacy choices: the screenshot ban of one conversation, relaying direct traffic through the service, who may call
// the user, restarting the key-transparency checks from the log after an alarm, and
// forgetting a call proposal that was set aside.

#include <cstdint>
#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

// 0 "nessuno", 1 "conosciuti", 2 "chiunque".
enum class ChiPuo : std::uint8_t { Nessuno = 0, Conosciuti = 1, Chiunque = 2 };

// The peer is told first; our own ban is recorded only once it was told. `contatto_sconosciuto`
// when no contact has that username.
[[nodiscard]] std::expected<void, ClientError> set_niente_schermate(Client& client, std::string_view peer_username, bool attivo);

// A change takes a new generation that follows the wall clock and is marked to be told to our
// other devices, all in one transaction; the telling runs afterwards on the client's runtime.
// Writing the stored value again changes nothing.
[[nodiscard]] std::expected<void, ClientError> write_passa_dal_server(Client& client, bool on);
[[nodiscard]] std::expected<bool, ClientError> read_passa_dal_server(Client& client);
// A contact that is no request, not blocked and not severed. Never fails: false instead.
bool is_live_contact(Client& client, std::string_view peer);
// Whether a call with the peer may use relayed candidates only. Never fails: true instead.
bool relay_only_for_peer(Client& client, std::string_view peer);

[[nodiscard]] std::expected<void, ClientError> set_chi_puo_chiamarmi(Client& client, ChiPuo chi);
// The log checkpoint, the alarm and every contact's verified mark go together, in one
// transaction. How many contacts lost the mark.
[[nodiscard]] std::expected<std::uint64_t, ClientError> riparti_dal_registro(Client& client);
[[nodiscard]] std::expected<void, ClientError> dimentica_proposta_di_chiamata(Client& client);

}  // namespace qv::client
