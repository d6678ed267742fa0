#pragma once
// Refusing a message request with what it brought, the chat a message in it goes to, and the
// attempts a dictated invite of ours still allows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

// True when a request was refused. The refusal is committed before the media are removed and
// before our other devices are told; a failure after it is returned although it stands.
[[nodiscard]] std::expected<bool, ClientError> rifiuta_richiesta(Client& client, std::string_view peer);
// The address text of the chat named: refused, as a send in it would be, when the name has no
// chat yet or the chat is still a request. A text that is no username is looked for as it is.
[[nodiscard]] std::expected<std::string, ClientError> chat_to_answer(Client& client, std::string_view peer);
// The same refusal of a chat still a request alone: a name with no chat passes.
[[nodiscard]] std::expected<void, ClientError> refuse_request_chat(Client& client, std::string_view peer);
// None without a live dictated invite; else what the one that expires last still allows.
std::optional<std::uint32_t> tentativi_dettati_rimasti(Client& client);

}  // namespace qv::client
