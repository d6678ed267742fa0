#pragma once
// Our own display name, the nicknames we give contacts, acknowledging a contact's change of
// name, and the description of this device. The announcements that follow a change to our
// name or to this device's description are kept pending in the store until they are made.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<std::optional<std::string>, ClientError> own_profile(Client& client);
// The name and its pending announcement change in one transaction; the announcement is kept
// only when the name changed. The stored name, empty when none.
[[nodiscard]] std::expected<std::string, ClientError> imposta_nome_mostrato(Client& client, std::string_view nome);
// A nickname of blanks clears it; `contatto_sconosciuto` without that contact.
[[nodiscard]] std::expected<void, ClientError> imposta_soprannome(Client& client, std::string_view peer, std::string_view nome);
// No contact is no failure.
[[nodiscard]] std::expected<void, ClientError> nome_cambiato_visto(Client& client, std::string_view peer);
// The stored model text.
[[nodiscard]] std::expected<std::string, ClientError> set_questo_dispositivo(Client& client, std::string_view tipo,
                                                                   std::string_view modello);

}  // namespace qv::client
