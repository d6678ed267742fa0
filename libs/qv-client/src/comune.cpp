#include "qv/client/comune.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/client/stato_della_sessione.hpp"

namespace qv::client {

std::expected<store::Identity, ClientError> load_own_identity(Engine& engine) {
  auto identity = store_entry(engine, [](store::Store& s) { return store::identity_load(s); });
  if (!identity) {
    if (identity.error().kind == store::StoreError::Kind::NoIdentity) return std::unexpected(errore<Codice::non_registrato>());
    return std::unexpected(client_error_from_store(identity.error()));
  }
  return std::move(*identity);
}

bool has_session_sender(Engine& engine) { return *engine.linea.sender.lock() != nullptr; }

}  // namespace qv::client
