#pragma once
// Chat wallpapers as the interface sets and reads them: the user's own choice for one
// conversation or as the default for all, and the wallpaper the other person shared, in force
// until the user makes a choice of their own for that conversation.

#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

class Client;

struct SfondoLetto {
  // The value in force, byte for byte as it was set.
  std::optional<Bytes> valore;
  // A shared wallpaper in force whose picture has not arrived yet.
  std::optional<SfondoDaScaricare> da_scaricare;
};

// `chi`: a person's address text or a group's id, taken as it is; none for the default.
[[nodiscard]] std::expected<SfondoLetto, ClientError> read_wallpaper(store::Store& store, std::optional<std::string_view> chi);

// No value removes the setting; a conversation's own choice, its removal too, ends a shared
// wallpaper's validity.
[[nodiscard]] std::expected<void, ClientError> set_wallpaper(Client& client, std::optional<std::string_view> chi,
                                               std::optional<ByteView> valore);
// Starts the download of a shared wallpaper still to arrive, without waiting for it.
[[nodiscard]] std::expected<std::optional<Bytes>, ClientError> wallpaper(Client& client, std::optional<std::string_view> chi);

}  // namespace qv::client
