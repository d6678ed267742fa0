/*
 * Supplies the sending bridge used while there is no real path: sending a body fails with
 * non_connesso, while marking a message as unsent still works, because that needs only the local
 * store.
 */
#include "qv/client/facciata/ponte_invio.hpp"

#include "comune.hpp"
#include "qv/store/messaggi/righe.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

namespace {

class NessunPercorso final : public PonteInvio {
 public:
  boost::asio::awaitable<std::expected<void, ClientError>> send_message_body_to(Engine&, protocol::IdentityAddress,
                                                                                protocol::IdentityPublic,
                                                                                protocol::MessageBody) override {
    co_return std::unexpected(errore<Codice::non_connesso>());
  }

  void mark_unsent(Engine& engine, std::int64_t, std::string_view uid) override {
    // Without a uid there is no row to look for, so the store is not even locked.
    if (uid.empty()) return;
    auto store = engine.store.lock();
    // The method returns void, so a failure can only be logged; the caller goes on as if the mark
    // had been made.
    if (auto marked = store::mark_pending_unsent(*store, uid); !marked) {
      facciata::registra(esecuzione::Livello::Avviso, "messaggio eliminato non fermato",
                         {{"errore", error_text(client_error_from_store(marked.error()))}});
    }
  }
};

}  // namespace

std::shared_ptr<PonteInvio> no_sending_path_yet() { return std::make_shared<NessunPercorso>(); }

}  // namespace qv::client
