/*
 * Brings the user's profile to contacts one after another, with a pause between them, and answers
 * how many sends succeeded. The recipients are gathered first under the store lock, which is
 * released before the first await.
 */
#include "qv/client/invio.hpp"

#include <vector>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "annotatore.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_name_to_contacts(Engine& engine) {
  std::vector<protocol::Contact> written;
  {
    auto store = engine.store.lock();
    auto contacts = store::list_contacts(*store);
    if (!contacts) co_return from_store(contacts.error());
    for (auto& c : *contacts) {
      // Blocked contacts and those never written to get nothing; a store failure while choosing
      // ends the call before anything is sent.
      if (c.blocked) continue;
      auto wrote = store::has_written_to_peer(*store, c.address);
      if (!wrote) co_return from_store(wrote.error());
      if (*wrote) written.push_back(std::move(c));
    }
  }
  auto shared = engine.self.lock();
  if (!shared) co_return std::unexpected(errore<Codice::non_connesso>());
  std::uint64_t sent = 0;
  // With three recipients there are two pauses; if the second send fails, it is logged, the third
  // is still tried and, if it succeeds, the answer is 2.
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i > 0) co_await engine.orologio->fino_a(engine.orologio->adesso() + kPausaTraLePersone);
    // Shows nothing on the receiving device; what it brings is the profile every delivery carries.
    const protocol::MessageBody body{protocol::MessageBody::Typing{false}};
    auto done = co_await send_message_body_to(shared, written[i].address, written[i].identity, body);
    if (done) {
      ++sent;
    } else {
      kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "nome nuovo non annunciato a una persona", done.error());
    }
  }
  co_return sent;
}

namespace {

class ProfiloDetto final : public ProfiloAiContatti {
 public:
  boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_name_to_contacts(Engine& engine) override {
    // Qualified so that the free function is called and not this method again.
    return ::qv::client::announce_name_to_contacts(engine);
  }
};

}  // namespace

std::shared_ptr<ProfiloAiContatti> profile_to_contacts() { return std::make_shared<ProfiloDetto>(); }

}  // namespace qv::client
