#pragma once
// The stored ratchet session of one device of a peer as the receiving side reads, tries and
// writes it.

#include <expected>
#include <optional>
#include <string>

#include "qv/client/chiavi_kem.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/store.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::ricezione {

// A session's id as the log lines show it.
inline std::string hex_id(const protocol::OneToOneSession& s) { return to_hex(protocol::session_id_from_root(s)); }

inline ClientError protocollo(protocol::ProtocolError::Kind kind) {
  return client_error_from_protocol(protocol::ProtocolError(kind));
}

// A stored session that does not rebuild is the inner failure.
using SessioneLetta = std::expected<protocol::OneToOneSession, ClientError>;

[[nodiscard]] std::expected<std::optional<SessioneLetta>, ClientError> read_session(store::Store& store,
                                                                      const protocol::IdentityAddress& peer,
                                                                      const Uuid& device);
[[nodiscard]] std::expected<void, ClientError> write_session(store::Store& store, const protocol::OneToOneSession& session,
                                               const Uuid& device, std::uint64_t now_ms, ChiaviKem kem);

// The earlier of the local clock and the delivery's time brought to the local clock, saturating.
std::uint64_t corrected_at(std::uint64_t now_ms, std::uint64_t delivered_at_ms, std::int64_t clock_offset_ms);

// A session we started that has had no answer yet.
bool unanswered(const protocol::OneToOneSession& session);

// Opens the envelope on a copy; nothing of it is kept.
std::optional<protocol::OpenedEnvelope> trial_open(const protocol::OneToOneSession& session,
                                                   const protocol::Envelope& envelope);
// Opens the envelope on a copy, which comes back as the opening left it.
std::optional<ConsegnaGiaAperta> open_on_copy(const protocol::OneToOneSession& session,
                                              const protocol::Envelope& envelope);
bool is_non_si_apre(const protocol::OpenedEnvelope& opened);

// BEGIN IMMEDIATE, body, then COMMIT only when the body succeeded and `keep` holds for its result;
// ROLLBACK otherwise. The key cache is emptied around it.
template <class Body, class Keep>
auto in_delivery_transaction(store::Store& store, Body&& body, Keep&& keep) -> std::invoke_result_t<Body, store::Store&> {
  if (auto begun = store::detail::transaction_begin_immediate(store); !begun) return std::unexpected(client_error_from_store(begun.error()));
  auto result = body(store);
  auto finished = store::detail::transaction_finish(store, result.has_value() && keep(result));
  if (!result) return result;
  if (!finished) return std::unexpected(client_error_from_store(finished.error()));
  return result;
}

// The same, its commit not waiting for the disk: for a delivery whose acknowledgement waits
// until `store::sync_unsynced_commits` has synced it, so that a power cut before that leaves
// the delivery with the service, to be handed again.
template <class Body, class Keep>
auto in_unsynced_delivery_transaction(store::Store& store, Body&& body, Keep&& keep)
    -> std::invoke_result_t<Body, store::Store&> {
  return store::without_waiting_for_the_disk(
      store, [&] { return in_delivery_transaction(store, std::forward<Body>(body), std::forward<Keep>(keep)); },
      client_error_from_store);
}

}  // namespace qv::client::ricezione
