#pragma once
// The interface's entries on our own profile photo: setting it from the bytes of a picked
// picture, removing it, and choosing who sees it. Each runs the suspended-account guard, then
// the photo's operation to its end on the client's runtime.

#include <cstdint>
#include <expected>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

class Client;

// The new photo version.
[[nodiscard]] std::expected<std::uint64_t, ClientError> imposta_mia_foto(Client& client, Bytes immagine);
[[nodiscard]] std::expected<void, ClientError> togli_mia_foto(Client& client);
// "contatti" or "nessuno".
[[nodiscard]] std::expected<void, ClientError> set_foto_visibile_a(Client& client, std::string_view chi);

}  // namespace qv::client
