#pragma once
// The per-chat discretion of this PC: hidden chats, found again only by one of their names
// typed exactly, and the code epoch that keeps a revealed chat from being hidden again with
// the same passphrase.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/registri/discrezione.hpp"
#include "qv/protocol/registri/posti.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::string_view kEpocaCodice = "epoca_codice";
inline constexpr std::size_t kMaxRicercaNascosta = 200;

inline constexpr std::string_view kDiscrezioneDanneggiata =
    "una voce di discrezione e danneggiata: le sue chat restano nascoste e bloccate";

[[nodiscard]] std::expected<bool, ClientError> hidden_chat_exists(Engine& engine, std::string_view search);

// With the store mutex held.
[[nodiscard]] std::expected<std::uint64_t, ClientError> code_epoch_get(store::Store& store);
// The value for the new settings' `ripristinata_all_epoca`, or `rinascondere_codice_nuovo`.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, ClientError> discrezione_epoch_check(store::Store& store,
                                                                                const protocol::Discrezione& old,
                                                                                bool nascosta);

// `qui` is read only when the chat names places; offset_min is the local zone's offset.
PianoNotifica notification_plan_for(const protocol::Discrezione& settings, const std::optional<protocol::Qui>& qui,
                                    std::uint8_t preview_mode, std::uint64_t at_ms, std::int32_t offset_min);

}  // namespace qv::client
