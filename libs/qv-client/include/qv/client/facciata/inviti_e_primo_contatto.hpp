#pragma once
// Contact invitations and first-contact requests: reading an invite without acting on it,
// accepting one (a severed inviter is refused before anything is asked of the service), the
// state and revocation of an invite given (a door of ours is answered and withdrawn here, any
// other digest at the service), the list of invites given, and accepting a request.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::client {

class Client;

inline constexpr std::string_view kPermessoRimandato = "primo contatto: permesso dell'accettazione rimandato";

[[nodiscard]] std::expected<protocol::Invite, ClientError> preview_invite_text(std::string_view testo);
// `verifica` 1 or 2 marks the new contact verified.
[[nodiscard]] std::expected<std::string, ClientError> accept_invite(Client& client, std::string_view testo, std::uint64_t now_ms,
                                                      std::uint8_t verifica);
[[nodiscard]] std::expected<protocol::StatoInvitoResponse, ClientError> invite_state(Client& client, std::string_view digest);
[[nodiscard]] std::expected<void, ClientError> revoke_invite(Client& client, std::string_view digest);
[[nodiscard]] std::expected<std::vector<InvitoDato>, ClientError> invites_given(Client& client);
// The first-contact state: the doors, the permissions given, the switch for requests.
[[nodiscard]] std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> load_primo_contatto_locked(
    Client& client);
// True when a pending request of that peer was accepted now; a permission message that cannot
// be sent is only logged.
[[nodiscard]] std::expected<bool, ClientError> accept_request(Client& client, std::string_view peer);

}  // namespace qv::client
