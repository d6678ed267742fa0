/*
 * Lets the receiving tests run one delivery to its end and then look at what it left in the store:
 * messages, handled envelopes, prekeys and sessions. The readers lock the store for themselves, so
 * a test must not hold that lock when it calls them.
 */
#include "prova_ricezione.hpp"

#include "qv/esecuzione/runtime.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

Ricevente::Ricevente() {
  stato_di(test_engine(client).ricezione).elaborazione = elaborazione;
  bundle = prepara(test_engine(client), io);
}

std::expected<void, ClientError> Ricevente::ricevi(const Scrivente& da, const protocol::Envelope& busta,
                                                             bool con_iniziale) {
  // Without the initial message the delivery has to rely on a session already stored for that
  // device.
  auto iniziale = con_iniziale ? da.sessione.iniziale : std::nullopt;
  return esecuzione::block_on(client.runtime(),
                              receive_delivery(engine(), da.io.indirizzo, da.io.id, busta, iniziale, orologio->ms));
}

// Counts one page, so the result stops at 100, and a failed read also gives 0.
std::size_t Ricevente::righe(const protocol::IdentityAddress& peer) {
  auto store = engine().store.lock();
  auto pagina = store::list_messages_page(*store, peer, 100);
  return pagina ? pagina->size() : 0;
}

// Looked up by the digest of the payload, so a copy of the envelope with the same payload counts
// as seen.
bool Ricevente::vista(const protocol::Envelope& busta) {
  auto store = engine().store.lock();
  return *store::busta_vista_seen(*store, envelope_digest(busta.payload).text);
}

bool Ricevente::prekey(store::PrekeyKind kind, std::uint32_t id) {
  auto store = engine().store.lock();
  return store::prekey_secret_get(*store, kind, id)->has_value();
}

std::optional<SecretBytes> Ricevente::sessione(const Dispositivo& di) {
  auto store = engine().store.lock();
  return *store::session_get(*store, di.indirizzo, di.id);
}

void Ricevente::conserva(const protocol::OneToOneSession& s, const Uuid& device) {
  const auto stored = protocol::session_to_stored_form(s, 1);
  auto store = engine().store.lock();
  ASSERT_TRUE(store::session_put(*store, s.peer, device, ByteView(stored), 1));
}

// Gives nullopt both when nothing is stored and when the snapshot cannot be turned back into a
// session.
std::optional<protocol::OneToOneSession> Ricevente::viva(const Dispositivo& di) {
  auto stored = sessione(di);
  if (!stored) return std::nullopt;
  auto snapshot = protocol::session_snapshot_from_stored(ByteView(*stored));
  auto live = protocol::session_from_stored(*snapshot);
  return live ? std::optional(std::move(*live)) : std::nullopt;
}

}  // namespace qv::client::test
