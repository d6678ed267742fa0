#pragma once
// A conversation's settings as received, from the counterpart or from our own devices: the
// screenshot ban and the shared wallpaper.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// A shared wallpaper is at most 1,024 versions ahead of the saved one.
inline constexpr std::uint64_t kSfondoVersioniAvanti = 1'024;
inline constexpr std::uint64_t kSfondoFotoMassima = 3'145'728;
inline constexpr std::size_t kSfondoDiSerieMassimo = 16;

// Each flag absent is left as it is; with neither, no event.
[[nodiscard]] std::expected<std::optional<ClientEvent>, ClientError> apply_screenshot_flags(Engine& engine, store::Store& store,
                                                                              const protocol::IdentityAddress& peer,
                                                                              std::optional<bool> mio,
                                                                              std::optional<bool> suo);

// `da_me`: our own offer copied from another of our devices; false for the counterpart's. An
// absent offer takes the wallpaper away. An offer out of bounds is dropped with a log line.
[[nodiscard]] std::expected<std::optional<ClientEvent>, ClientError> apply_shared_wallpaper(
    Engine& engine, store::Store& store, const protocol::IdentityAddress& peer, std::string_view offer_id,
    const std::optional<protocol::SfondoComune>& offer, std::uint64_t versione, std::uint64_t at_ms, bool da_me);

}  // namespace qv::client
