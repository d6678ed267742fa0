/*
 * Carries a delivery from its commit to its visible effects, then weighs the account-chain head
 * the message carried against the log. `check_chain_head` walks the optional parts of the opened
 * content and awaits the network work in place, except for the notice to a sibling, which runs as
 * its own task. The head check reads the store under a short lock, passes a gate shared through
 * the area's state, fetches the history and then adopts, records or logs the verdict. Failures end
 * here and are not returned to the delivery.
 */
#include "ricezione/testa.hpp"

#include <boost/asio/this_coro.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/messaggi/annunci.hpp"
#include "ricezione/confronto_del_log.hpp"
#include "ricezione/dispaccio.hpp"
#include "ricezione/seguito.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "annotatore.hpp"

namespace qv::client {

namespace {

using esecuzione::Livello;
constexpr Annotatore annota_catena{"qv_client::catena"};

// Nothing is retried.
boost::asio::awaitable<void> tell_siblings_passa_dal_server(std::shared_ptr<Engine> engine, Uuid device) {
  if (auto told = co_await tell_siblings_relay_setting(*engine, device); !told) {
    ricezione::annota(Livello::Info, "«Passa dal server» non detta al fratello", {{"errore", error_text(told.error())}});
  }
}

boost::asio::awaitable<void> run_follow_up(Engine& engine, const protocol::IdentityAddress& sender,
                                           const FollowUpAction& action) {
  // The code depends on the action alone. An action without one has nothing for the user to act
  // on, so its failure is logged and no error event is pushed.
  const auto codice = follow_up_reporting_code(action);
  auto done = co_await dispatch_content(engine, sender, action);
  if (done) co_return;
  if (!codice) {
    ricezione::annota(Livello::Avviso, "lavoro di rete fallito, senza un gesto per chi legge", {{"errore", error_text(done.error())}});
    co_return;
  }
  ricezione::annota(Livello::Avviso, "lavoro di rete fallito",
         {{"errore", error_text(done.error())}, {"condizione", std::string(error_code(*codice))}});
  push_event(engine, error_event(*codice));
}

class ControlloDopoIlCommit final : public ControlloDellaTesta {
 public:
  boost::asio::awaitable<void> check_chain_head(Engine& engine, protocol::IdentityAddress sender, Uuid,
                                                OpenedContent content) override {
    if (content.orfani_in_coda) check_orphan_queue(engine);
    if (content.announce_own_name) name_announcement_task(engine);
    if (content.passa_dal_server_reply) {
      // The spawned task can outlive this coroutine, so it takes shared ownership of the engine.
      // If the engine is already going away, the notice is skipped.
      if (auto shared = engine.self.lock()) {
        esecuzione::spawn_task(co_await boost::asio::this_coro::executor,
                               tell_siblings_passa_dal_server(std::move(shared), *content.passa_dal_server_reply));
      }
    }
    if (content.follow_up) {
      // Awaited before the events are queued, so the delivery's events wait until the follow-up
      // has ended, whether it succeeded or failed.
      co_await run_follow_up(engine, sender, *content.follow_up);
      content.follow_up.reset();
    }
    queue_delivery_events(engine, std::move(content.events));
    if (content.gossip) {
      co_await compare_gossip(engine, sender, std::move(content.gossip->sender_label), std::move(content.gossip->gossip));
    }
    // `sender` is moved only here, at its last use; the steps above still need it.
    if (content.chain_head) co_await check_message_chain_head(engine, std::move(sender), *content.chain_head);
  }
};

}  // namespace

std::shared_ptr<ControlloDellaTesta> chain_head_check() { return std::make_shared<ControlloDopoIlCommit>(); }

// A typing signal that ends at once, to that device alone: the copy carries our setting.
boost::asio::awaitable<std::expected<void, ClientError>> tell_siblings_relay_setting(Engine& engine, const Uuid& device) {
  protocol::MessageBody nudge{protocol::MessageBody::Typing{false}};
  auto sent = co_await engine.own_devices->send_to_own_devices(engine, std::move(nudge), device);
  if (!sent) co_return std::unexpected(std::move(sent).error());
  co_return std::expected<void, ClientError>{};
}

boost::asio::awaitable<void> check_message_chain_head(Engine& engine, protocol::IdentityAddress sender,
                                                      TestaNelMessaggio head) {
  // A head numbered 63 goes on and 64 is dropped, before the store or the network is touched.
  if (head.numero > kNumeroMassimoDellaTesta) {
    annota_catena(Livello::Avviso, "testa della catena nel messaggio che nessuna catena ha: scartata");
    co_return;
  }
  std::string indice;
  std::optional<TestaCatena> stored;
  std::optional<protocol::Contact> contact;
  {
    // The lock lives only in this block, so it is released before the gate's mutex is taken and
    // before any await. A failed read leaves its optional empty and is treated like a missing
    // chain or contact.
    auto store = engine.store.lock();
    indice = store::peer_idx_of(*store, protocol::address_to_text(sender)).hex();
    if (auto letta = store::catena_account_get(*store, sender); letta) stored = *letta;
    if (auto trovato = store::get_contact(*store, sender); trovato) contact = std::move(*trovato);
  }
  // A head already held needs no lookup. Testing this before the gate keeps such messages from
  // reaching it. The same number with another hash goes on to the comparison.
  if (stored && stored->numero == head.numero && stored->hash == head.hash) co_return;
  const bool dovuto = [&] {
    // The gate's mutex is held for this lambda only, so it is free again before the history is
    // fetched. Entries are keyed by the hex peer index, not by the address.
    auto gate = stato_di(engine.ricezione).chain_gate.lock();
    return chain_check_gate(*gate, as_bytes(indice), engine.orologio->unix_ms());
  }();
  if (!dovuto) co_return;

  auto storia = co_await log_history_for_account(engine, sender);
  // An unreachable log proves nothing against the contact, so this is only an informational line
  // and no key change is recorded.
  if (!storia) {
    annota_catena(Livello::Info, "testa nel messaggio non confrontata: registro irraggiungibile",
                  {{"errore", error_text(storia.error())}});
    co_return;
  }
  auto confronto = check_chain_against_message_head(sender, stored, head, *storia, chain_now_ms(engine));
  std::string problema;
  // Three results fill `problema`: the check itself fails, the log lacks an act, or the two chains
  // disagree. A match returns early.
  if (!confronto) {
    problema = std::move(confronto).error();
  } else if (confronto->esito == ConfrontoDellaTesta::Matches) {
    // A failed write is only logged. The log did confirm the head, so it must not be reported as a
    // contradiction.
    if (auto ok = accept_contact_chain(engine, sender, contact, confronto->chain); !ok) {
      annota_catena(Livello::Avviso, "catena confermata dal registro ma non scritta", {{"errore", error_text(ok.error())}});
    }
    co_return;
  } else if (confronto->esito == ConfrontoDellaTesta::Shorter) {
    problema = "il registro non mostra un atto della catena che il contatto ti ha mandato";
  } else {
    problema = "la catena che il contatto ti ha mandato e quella del registro hanno due atti diversi con lo stesso numero";
  }
  // Recording the change needs a contact; for a sender without one the contradiction only reaches
  // the log.
  if (contact) {
    record_unauthorized_key_change(engine, *contact, problema);
  } else {
    annota_catena(Livello::Avviso, "testa nel messaggio smentita dal registro", {{"motivo", problema}});
  }
}

}  // namespace qv::client
