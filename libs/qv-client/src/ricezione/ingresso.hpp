#pragma once
// Every one-to-one envelope enters here: copies already handled end with one indexed lookup,
// severed senders are opened only as far as their stored session allows, and an envelope that
// can no longer be opened leaves one notice in the conversation instead of vanishing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ricezione/apertura.hpp"

namespace qv::client {

// Run when the opening failed because the message is too old or was already used.
[[nodiscard]] std::expected<void, ClientError> note_unopened_message(Engine& engine, const protocol::IdentityAddress& sender,
                                                       const std::string& digest, std::uint64_t delivered_at_ms);

// Whether the envelope was handled already; if not, the store's version at which it was not, and
// whether the sender was severed then. A store error counts as not seen, at no version, and
// as not severed.
struct VistaAllIngresso {
  bool vista = false;
  std::optional<store::VersioneDelMagazzino> non_vista_a;
  bool reciso = false;
};
VistaAllIngresso envelope_already_seen(Engine& engine, const std::string& digest, const protocol::IdentityAddress& sender);
void report_copy_already_arrived(Engine& engine);

// The answer a direct stream's peer gets for what the receiving path made of its envelope.
PresaDiretta direct_delivery_answer(const std::expected<void, ClientError>& taken);

}  // namespace qv::client
