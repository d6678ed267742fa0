/*
 * Reports our profile photo's state, clears expired messages, and handles photos on both sides
 * when a peer is blocked. For our own photo, withdraw_photo_from first records the withdrawal in
 * the store and then sends the peer a message under a time limit. For the peer's photo,
 * drop_peer_photo forgets the stored copy and, if a rotation of ours is due, asks the blocking
 * port to start it. Store locks are released before anything is sent, announced or rotated.
 */
#include "qv/client/facciata/foto_profilo_stato.hpp"

#include "comune.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/foto_contatti.hpp"
#include "qv/store/messaggi/eliminazione_messaggi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

constexpr std::string_view kContatti = "contatti";

store::Result<StatoFotoProfilo> photo_state(store::Store& store) {
  QV_TRY(auto profilo, store::load_profilo(store));
  StatoFotoProfilo out;
  out.c_e = profilo.foto.has_value();
  // A photo counts as present if the profile refers to one or, failing that, if its JPEG is in the
  // meta table.
  if (!out.c_e) {
    QV_TRY(auto jpeg, store::meta_get(store, kMiaFotoJpeg));
    out.c_e = jpeg.has_value();
  }
  // Any value other than contatti is reported as nessuno, so callers see just two answers.
  out.chi = profilo.foto_visibile_a == kContatti ? "contatti" : "nessuno";
  out.foto_versione = profilo.foto_versione;
  return out;
}

// The peer to tell, once our photo's withdrawal from it is recorded.
std::optional<protocol::Contact> record_withdrawal(Engine& engine, const protocol::IdentityAddress& own,
                                                   const protocol::IdentityAddress& peer) {
  // One lock covers the visibility check and the rotation mark, so the stored profile cannot
  // change between them.
  auto store = engine.store.lock();
  auto profilo = store::load_profilo(*store);
  if (!profilo || !profilo->foto || profilo->foto_visibile_a != kContatti) return std::nullopt;
  const protocol::MessageBody typing{protocol::MessageBody::Typing{false}};
  auto visibilita = photo_visible_to_peer(engine, *store, own, peer, typing);
  if (!visibilita || *visibilita != VisibilitaFoto::visibile) return std::nullopt;
  // Marked before the contact is looked up, so the mark stays even if there turns out to be nobody
  // to write to.
  if (!mark_own_photo_rotation(*store)) return std::nullopt;
  auto contact = store::get_contact(*store, peer);
  if (!contact || !*contact) return std::nullopt;
  return std::move(**contact);
}

}  // namespace

std::expected<StatoFotoProfilo, ClientError> stato_foto_profilo(Client& client) {
  return store_entry(engine_of(client), [](store::Store& store) { return facciata::mappato(photo_state(store)); });
}

std::expected<ExpiredMessages, ClientError> sweep_expired(Client& client) {
  Engine& engine = engine_of(client);
  // Capped before the cast, so a clock value above INT64_MAX cannot turn negative and move the
  // cutoff.
  const auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(facciata::adesso_ms(engine), INT64_MAX));
  auto swept = store_entry(engine, [&](store::Store& store) {
    return facciata::mappato(store::sweep_expired_messages(store, now));
  });
  if (!swept) return std::unexpected(swept.error());
  check_orphan_queue(engine);
  return ExpiredMessages{std::move(swept->messaggi), std::move(swept->di_gruppo)};
}

boost::asio::awaitable<void> withdraw_photo_from(Engine& engine, protocol::IdentityAddress peer) {
  auto identity = load_own_identity(engine);
  if (!identity) co_return;
  auto contact = record_withdrawal(engine, identity->address, peer);
  if (!contact) co_return;
  // Lives until the coroutine ends, so it spans the send, the wait and the logging.
  RitiroInCorso ritiro(engine, protocol::address_to_text(peer));
  SendRequest request{SendTarget{SendTarget::ByCheckedAddress{contact->address, contact->identity}},
                      protocol::MessageBody{protocol::MessageBody::Typing{false}}};
  auto sending = engine.porta_di_invio->send(engine, std::move(request));
  auto sent = co_await esecuzione::with_time_limit(*engine.orologio, kAttesaFotoTolta, std::move(sending));
  // The outer result is empty when the time limit ran out; the inner one holds the send's own
  // error. Both are only logged, so the caller is not told of a slow or failed send.
  if (!sent) {
    facciata::annota(esecuzione::Livello::Info, "foto tolta a chi si blocca: rete troppo lenta");
  } else if (!*sent) {
    facciata::annota(esecuzione::Livello::Info, "foto tolta non mandata a chi si blocca",
                       {{"errore", error_text(sent->error())}});
  }
}

void drop_peer_photo(Engine& engine, const protocol::IdentityAddress& peer) {
  bool due = false;
  bool dropped = false;
  {
    auto store = engine.store.lock();
    auto forgotten = store::contact_photo_forget(*store, peer, true);
    dropped = forgotten && *forgotten;
    auto stato = store::mia_foto_stato_get(*store);
    due = stato && stato->ruota_dovuta;
  }
  // The interface still draws the photo it had.
  if (dropped) push_event(engine, eventi::ProfiloAggiornato{protocol::address_to_text(peer)});
  if (due) engine.dintorni_del_blocco->rotate_photo_after_block(engine);
}

}  // namespace qv::client
