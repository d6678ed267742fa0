/*
 * Works off two stored lists of view-once openings still to be announced, first to our own devices
 * and then to the senders. Each pass reads its list under a store lock that ends with that
 * statement, sends without holding it, and locks again to strike off one entry. An entry whose
 * send failed stays listed for a later flush.
 */
#include "sessione/avvisi_a_vista.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/invio/operazioni.hpp"
#include "qv/client/porte.hpp"
#include "annotatore.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/a_vista.hpp"

namespace qv::client {

namespace {

constexpr Annotatore kAnnotaAVista{"qv_client::a_vista"};

boost::asio::awaitable<void> tell_own_devices_seen(Engine& engine) {
  std::vector<protocol::MessageBody> bodies;
  if (auto read = store::a_vista_views_to_tell(*engine.store.lock())) bodies = std::move(*read);
  for (auto& body : bodies) {
    auto sent = co_await engine.own_devices->send_to_own_devices(engine, body, std::nullopt);
    // The first failure ends this pass, leaving this body and those after it listed; the pass for
    // the senders still runs.
    if (!sent) co_return;
    (void)store::a_vista_view_told(*engine.store.lock(), body);
  }
}

boost::asio::awaitable<void> tell_senders(Engine& engine) {
  std::vector<protocol::ApertaDaDire> entries;
  if (auto read = store::a_vista_openings_to_tell(*engine.store.lock())) entries = std::move(*read);
  for (const auto& entry : entries) {
    auto peer = parse_address(entry.peer);
    auto username = protocol::normalize_username(entry.username);
    // An entry that fails this test is struck off all the same, so turning receipts on later does
    // not announce it.
    if (peer && username && may_tell_view(engine, *peer)) {
      protocol::MessageBody::Visione notice;
      notice.uid = entry.uid;
      auto sent = co_await send_message_body(engine, std::move(*username), std::nullopt, protocol::MessageBody{notice});
      if (!sent) {
        kAnnotaAVista(esecuzione::Livello::Info, "\u00abAperta\u00bb non partita", {{"codice", std::string(error_code(sent.error()))}});
        // Skips the strike-off for this entry alone; the next ones are still tried.
        continue;
      }
    }
    (void)store::a_vista_opening_told(*engine.store.lock(), entry);
  }
}

}  // namespace

bool may_tell_view(Engine& engine, const protocol::IdentityAddress& peer) {
  auto store = engine.store.lock();
  if (!store::read_receipts_on(*store, protocol::address_to_text(peer))) return false;
  auto contact = store::get_contact(*store, peer);
  // A failed read and an absent contact both answer no.
  return contact && *contact && !(*contact)->blocked && !(*contact)->richiesta;
}

// The shared handle taken here keeps the engine alive across both awaits, which hold it only by
// reference.
boost::asio::awaitable<void> flush_view_once_notices(std::weak_ptr<Engine> weak) {
  auto engine = weak.lock();
  if (!engine) co_return;
  co_await tell_own_devices_seen(*engine);
  co_await tell_senders(*engine);
}

}  // namespace qv::client
