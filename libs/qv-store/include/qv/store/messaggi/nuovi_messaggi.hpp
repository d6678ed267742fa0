#pragma once
// Writing one-to-one message rows: a new message (with the store's rules for timed and
// view-once attachments and for call rows), a system line of the conversation, and the two
// later rewrites of a stored row.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

namespace qv::store {

struct NewMessage {
  protocol::IdentityAddress peer;
  bool outgoing = false;
  std::uint64_t at_ms = 0;
  // A call row may be stored in another state.
  std::string state;
  std::optional<std::int64_t> expires_at;
  std::string body;
  std::string uid;
  std::optional<std::string> reply_to;
  std::vector<std::string> archive_recipients;
  std::optional<protocol::AttachmentRef> attachment;
  std::optional<protocol::AnteprimaLink> anteprima;
  std::optional<protocol::MessageBody> speciale;
  bool forwarded = false;
  // A received message whose event is still owed to the interface, marked by the insert itself.
  std::optional<AnnuncioDovuto> da_annunciare;
};

// All false for a live message.
struct StoreMessageFlags {
  // Stored as the skeleton of a deleted message (a restored row).
  bool blank = false;
  // Ignored with blank.
  bool edited = false;
  // A restored or copied call is registered even if the user removed it, and never as unseen.
  bool skip_removed_check = false;
};

// The new row id, or 0 for a call the user removed from the register (nothing is written).
// `now_ms` is the clock against which a timed attachment has already expired.
[[nodiscard]] Result<std::int64_t> store_message(Store& store, const NewMessage& message, StoreMessageFlags flags,
                                   std::uint64_t now_ms);
[[nodiscard]] Result<std::int64_t> insert_system_row(Store& store, const protocol::IdentityAddress& peer,
                                       const protocol::RigaDiSistema& riga, std::int64_t at_ms,
                                       std::optional<std::int64_t> expires_at);
// False without a key or a row of that conversation.
[[nodiscard]] Result<bool> set_archive_recipients(Store& store, const protocol::IdentityAddress& peer, std::int64_t riga,
                                    std::span<const std::string> recipients);
// A queued row whose message has this uid becomes "non_inviato"; a row that does not open
// counts as another message.
[[nodiscard]] Result<bool> mark_queued_unsent(Store& store, std::int64_t riga, std::string_view uid);

}  // namespace qv::store
