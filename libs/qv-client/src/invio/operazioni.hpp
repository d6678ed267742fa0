#pragma once
// What the user does to a one-to-one conversation, each ending in one body sent to the contact
// through the send entry: typing, read receipts, the disappearing timer, a deletion notice, a
// text with its link preview, a signal to one device; and the operations on messages already
// there: edit, reaction, deletion for everyone, forward by uid, the screenshot ban. The store
// changes before the body leaves (the screenshot ban only after), and a failed send leaves
// the local change in place.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "invio/ingresso.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::client {

struct Engine;

// A forward by uid looks first among the conversation's newest rows, then at all of them.
inline constexpr std::uint64_t kRigheRecentiPerInoltro = 5'000;

// To every device, never only queued; the send's id text.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_body_to_target(Engine& engine,
                                                                                                  SendRequest request);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_deletion_notice(Engine& engine,
                                                                                            std::string username,
                                                                                            std::string uid);
// A signal to the one device of an account whose identity is known in advance.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_body_to_device(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic identity, protocol::MessageBody body,
    Uuid device);

// The first contact whose username is this text, byte for byte; `contatto_sconosciuto` else.
[[nodiscard]] std::expected<protocol::Contact, ClientError> contact_by_username(Engine& engine, std::string_view username);

// The conversation's row with this uid, duplicate call rows left out.
[[nodiscard]] store::Result<std::optional<store::StoredMessage>> find_message_by_uid(store::Store& store,
                                                                      const protocol::IdentityAddress& peer,
                                                                      std::string_view uid);

}  // namespace qv::client
