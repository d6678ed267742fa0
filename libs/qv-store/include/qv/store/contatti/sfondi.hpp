#pragma once
// Chat wallpapers: the user's own choice (for one conversation or as the default for all), and
// the wallpaper a participant shares with the other side, whose state and content each device
// keeps in meta under the counterpart's blind index.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/registri/sfondo_comune_salvato.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// An announcement of a shared wallpaper, already checked by the engine.
struct AnnuncioSfondo {
  std::string uid;
  std::uint64_t versione = 0;
  std::int64_t at_ms = 0;
  std::optional<std::int64_t> expires_at;
  // From one of the user's own devices.
  bool da_me = false;
  // None: the wallpaper was removed.
  std::optional<protocol::SfondoComune> contenuto;
};

struct SfondoPiuVecchio {};
struct SfondoGiaNoto {};
struct SfondoRifiutato {};
struct SfondoSalvato {
  // The system row written into the conversation.
  std::int64_t riga = 0;
};
using EsitoSfondo = std::variant<SfondoPiuVecchio, SfondoGiaNoto, SfondoRifiutato, SfondoSalvato>;

// The message store's insert of a received row: the system row at `at_ms` with its expiry;
// returns the new row id.
using InserisciRigaDiSistema = std::function<Result<std::int64_t>(
    Store&, const protocol::IdentityAddress&, const protocol::RigaDiSistema&, std::int64_t at_ms,
    std::optional<std::int64_t> expires_at)>;

// None as conversation: the default for all; none as value: deletes the setting. The
// conversation is the counterpart's address text, or a group's identifier.
[[nodiscard]] Result<void> sfondo_set(Store& store, std::optional<std::string_view> conversation, std::optional<ByteView> value);
[[nodiscard]] Result<std::optional<SecretBytes>> sfondo_get(Store& store, std::optional<std::string_view> conversation);
// A value that does not read counts as no record.
[[nodiscard]] Result<std::optional<protocol::SfondoComuneSalvato>> sfondo_comune_get(Store& store, std::string_view address_text);
[[nodiscard]] Result<void> sfondo_comune_put(Store& store, std::string_view address_text, const protocol::SfondoComuneSalvato& record);
[[nodiscard]] Result<std::optional<SecretBytes>> sfondo_comune_blob_get(Store& store, std::string_view address_text);
// Applied only when newer by (versione, uid).
[[nodiscard]] Result<EsitoSfondo> sfondo_comune_apply(Store& store, const protocol::IdentityAddress& peer, const AnnuncioSfondo& annuncio,
                                        const InserisciRigaDiSistema& inserisci);
// The fetch of the image to download ended (no bytes: it failed); false when a newer
// announcement has superseded it.
[[nodiscard]] Result<bool> sfondo_comune_blob_arrived(Store& store, std::string_view address_text, std::uint64_t versione,
                                        std::string_view uid, std::optional<ByteView> bytes);
// The user's own choice for a conversation puts a shared wallpaper out of effect.
[[nodiscard]] Result<void> sfondo_set_own(Store& store, std::string_view address_text, std::optional<ByteView> value);

}  // namespace qv::store
