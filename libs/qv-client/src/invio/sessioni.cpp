/*
 * Loads and saves one-to-one sessions by peer and device, and decides whether the next frame
 * repeats the session's opening message.
 */
#include "qv/client/invio.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/sessions.hpp"

namespace qv::client {

std::expected<std::optional<protocol::OneToOneSession>, ClientError> load_live_session(
    store::Store& store, const protocol::IdentityAddress& peer, const Uuid& device) {
  auto stored = store::session_get(store, peer, device);
  if (!stored) return std::unexpected(client_error_from_store(stored.error()));
  // A missing row is an empty optional and not an error, so a device without a session differs
  // from one whose session cannot be read.
  if (!*stored) return std::optional<protocol::OneToOneSession>{};
  auto live = protocol::session_from_stored_form(ByteView(**stored));
  if (!live) return std::unexpected(errore<Codice::protocollo>(live.error()));
  return std::optional<protocol::OneToOneSession>(std::move(*live));
}

bool next_send_carries_initial(const protocol::OneToOneSession& session, std::uint64_t now_ms) {
  constexpr std::uint32_t kInizialiSempre = 8;
  constexpr std::uint64_t kInizialeOgniMs = 3'600'000;
  // We can send but have received nothing yet, so the peer may still lack the opening message.
  const bool opening = session.ratchet.send_chain && !session.ratchet.recv_chain;
  if (!opening || !session.iniziale) return false;
  // A clock set back gives zero instead of wrapping round to a huge unsigned value.
  const std::uint64_t since = now_ms > session.iniziale_mandato_ms ? now_ms - session.iniziale_mandato_ms : 0;
  // Counts 0 to 7 carry it regardless of time. From 8 on it takes 3,600,000 ms, one hour, since
  // `iniziale_mandato_ms`.
  return session.ratchet.send_count < kInizialiSempre || since >= kInizialeOgniMs;
}

std::expected<void, ClientError> save_live_session(store::Store& store, const protocol::IdentityAddress& peer,
                                                   const Uuid& device, const protocol::OneToOneSession& session,
                                                   std::uint64_t now_ms, ChiaviKem kem) {
  auto put = put_session(store, peer, device, session, now_ms, kem);
  if (!put) return std::unexpected(client_error_from_store(put.error()));
  return {};
}

}  // namespace qv::client
