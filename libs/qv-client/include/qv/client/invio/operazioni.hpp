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
#include "qv/client/invio/ingresso.hpp"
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
// To the contact with this normalised username.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_message_body(
    Engine& engine, std::string username, std::optional<protocol::AttachmentRef> attachment,
    protocol::MessageBody body);

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_typing(Engine& engine, std::string username,
                                                                                   bool active);
// An empty list sends nothing.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_read_receipts(
    Engine& engine, std::string username, std::vector<std::string> uids);
// The timer is stored and `timer_changed` queued before the body leaves, and stay when it fails.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> set_disappearing_timer(Engine& engine,
                                                                                              std::string username,
                                                                                              std::uint32_t seconds);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_deletion_notice(Engine& engine,
                                                                                            std::string username,
                                                                                            std::string uid);
// The text body with its preview; the preview image's reference travels as the attachment.
[[nodiscard]] boost::asio::awaitable<std::expected<std::string, ClientError>> send_with_preview(
    Engine& engine, std::string username, protocol::MessageBody body, std::optional<protocol::AttachmentRef> image);
// A signal to the one device of an account whose identity is known in advance.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_body_to_device(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic identity, protocol::MessageBody body,
    Uuid device);

// The first contact whose username is this text, byte for byte; `contatto_sconosciuto` else.
[[nodiscard]] std::expected<protocol::Contact, ClientError> contact_by_username(Engine& engine, std::string_view username);

// Only our own messages, and never a deleted, view-once, timed or call-end one. A message still
// queued with no copy out only changes: it leaves with its new text.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> edit_message(Engine& engine, std::string peer,
                                                                                    std::string message_uid,
                                                                                    std::string text);
// An empty emoji takes our reaction back; a uid that no row carries is still reacted to.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> react_to_message(Engine& engine,
                                                                                        std::string peer,
                                                                                        std::string message_uid,
                                                                                        std::string emoji);
// The row keeps its place as a deleted message. While a send holds the row the notice waits
// for that send to release it; a message that never left is withdrawn and nothing is sent.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> delete_for_everyone(Engine& engine,
                                                                                           std::string peer,
                                                                                           std::string message_uid);
// The peer is told first; our flag changes only once it was.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> set_screenshot_ban(Engine& engine,
                                                                                          std::string peer_username,
                                                                                          bool attivo);

// The conversation's row with this uid, duplicate call rows left out.
[[nodiscard]] store::Result<std::optional<store::StoredMessage>> find_message_by_uid(store::Store& store,
                                                                      const protocol::IdentityAddress& peer,
                                                                      std::string_view uid);

}  // namespace qv::client
