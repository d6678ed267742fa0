#pragma once
// Our own profile photo kept in the store: set from a picked picture, removed, shown to
// contacts or to nobody; the upload of its blob and
// the deletion of a blob that has left the profile.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/messaggi/stato_mia_foto.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// Changes allowed within any 24 hours.
inline constexpr std::size_t kCambiFotoAlGiorno = 10;

// The changes recorded less than a day before now; one recorded after now counts as just made.
std::size_t photo_changes_in_last_day(const protocol::StatoMiaFoto& stato, std::uint64_t now_ms);
// Forgets the changes a day old or more, keeping the order of the rest, and records this one.
void record_photo_change(protocol::StatoMiaFoto& stato, std::uint64_t now_ms);
// Stays at the largest value once there.
void raise_photo_version(protocol::Profilo& profilo);

// Sealed as "foto", "image/jpeg", under a fresh random blob id.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::AttachmentRef, ClientError>> upload_own_photo(
    Engine& engine, ByteView jpeg);
// A failure is only logged.
[[nodiscard]] boost::asio::awaitable<void> delete_old_photo_blob(Engine& engine, std::string id);

}  // namespace qv::client
