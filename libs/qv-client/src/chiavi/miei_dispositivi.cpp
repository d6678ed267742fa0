/*
 * Asks our other devices for our name when a marker in the store says the question is pending. The
 * marker is deleted only after the send succeeds, so a failed send leaves it for another run.
 * Failures are logged, not returned.
 */
#include "qv/client/chiavi.hpp"

#include <string>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "annotatore.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

namespace {

void not_asked(const ClientError& e) {
  dispositivi::annota.con_errore(esecuzione::Livello::Avviso, "nome non chiesto ai fratelli", e);
}

}  // namespace

boost::asio::awaitable<void> ask_siblings_for_name(Engine& engine) {
  {
    auto pending = store::meta_get(*engine.store.lock(), kNomeDaChiedereAiFratelli);
    if (!pending) co_return not_asked(client_error_from_store(pending.error()));
    if (!*pending) co_return;
  }
  // The light message is the question itself; it carries no name.
  protocol::MessageBody question{protocol::MessageBody::Typing{false}};
  auto reached = co_await engine.own_devices->send_to_own_devices(engine, std::move(question), std::nullopt);
  if (!reached) co_return not_asked(reached.error());
  // An empty result is still a send that succeeded: the marker goes and just the log line below is
  // skipped. If this delete fails, the marker remains and the question can be sent again.
  if (auto deleted = store::meta_delete(*engine.store.lock(), kNomeDaChiedereAiFratelli); !deleted) {
    co_return not_asked(client_error_from_store(deleted.error()));
  }
  if (!reached->empty()) {
    dispositivi::annota(esecuzione::Livello::Info, "nome chiesto ai fratelli dopo un ripristino",
                        {{"fratelli", std::to_string(reached->size())}});
  }
}

}  // namespace qv::client
