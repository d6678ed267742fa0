/*
 * Loads and saves the ratchet session of one peer device and tries envelopes against it without
 * touching the original. Opening works on a copy, and the caller either drops the result or takes
 * the advanced copy and stores it with `write_session`. The functions that use the store open no
 * transaction themselves.
 */
#include "sessioni.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/chiavi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/sessions.hpp"

namespace qv::client::ricezione {

// There are three outcomes besides a live session: an outer error when the store fails, an empty
// optional when no session is stored, and an inner error when the stored bytes do not rebuild. The
// caller can thus handle a damaged session without taking it for a store failure.
std::expected<std::optional<SessioneLetta>, ClientError> read_session(store::Store& store,
                                                                      const protocol::IdentityAddress& peer,
                                                                      const Uuid& device) {
  auto stored = store::session_get(store, peer, device);
  if (!stored) return std::unexpected(client_error_from_store(stored.error()));
  if (!*stored) return std::optional<SessioneLetta>{};
  auto live = protocol::session_from_stored_form(ByteView(**stored));
  if (!live) return std::optional<SessioneLetta>{std::unexpected(client_error_from_protocol(live.error()))};
  return std::optional<SessioneLetta>{std::move(*live)};
}

std::expected<void, ClientError> write_session(store::Store& store, const protocol::OneToOneSession& session,
                                               const Uuid& device, std::uint64_t now_ms, ChiaviKem kem) {
  auto put = put_session(store, session.peer, device, session, now_ms, kem);
  if (!put) return std::unexpected(client_error_from_store(put.error()));
  return {};
}

// With now 1000 and delivery at 900, an offset of 50 gives 950, one of 200 gives 1100 and is cut
// to 1000, and one of -1000 stops at 0.
std::uint64_t corrected_at(std::uint64_t now_ms, std::uint64_t delivered_at_ms, std::int64_t clock_offset_ms) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  if (clock_offset_ms >= 0) {
    const auto o = static_cast<std::uint64_t>(clock_offset_ms);
    sum = delivered_at_ms > top - o ? top : delivered_at_ms + o;
  } else {
    // The lowest 64-bit value has no positive counterpart, so 1 is added before negating and again
    // after the cast.
    const auto o = static_cast<std::uint64_t>(-(clock_offset_ms + 1)) + 1;
    sum = delivered_at_ms < o ? 0 : delivered_at_ms - o;
  }
  return std::min(now_ms, sum);
}

bool unanswered(const protocol::OneToOneSession& session) {
  return session.ratchet.send_chain.has_value() && !session.ratchet.recv_chain.has_value();
}

std::optional<protocol::OpenedEnvelope> trial_open(const protocol::OneToOneSession& session,
                                                   const protocol::Envelope& envelope) {
  auto opened = open_on_copy(session, envelope);
  if (!opened) return std::nullopt;
  return std::move(opened->aperta);
}

std::optional<ConsegnaGiaAperta> open_on_copy(const protocol::OneToOneSession& session,
                                              const protocol::Envelope& envelope) {
  // Opening changes the session it is given, so a failed try must not reach the caller's.
  protocol::OneToOneSession copy = session;
  auto opened = protocol::open_envelope(copy, system_random(), envelope, protocol::FULL_CAPABILITY_MASK);
  if (!opened) return std::nullopt;
  return ConsegnaGiaAperta{std::move(copy), std::move(*opened)};
}

bool is_non_si_apre(const protocol::OpenedEnvelope& opened) {
  // Null when the envelope opened as something other than a message, which gives false.
  const auto* message = std::get_if<protocol::OpenedMessage>(&opened);
  return message && std::holds_alternative<protocol::MessageBody::NonSiApre>(message->body.value);
}

}  // namespace qv::client::ricezione
