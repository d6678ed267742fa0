#include "qv/client/facciata/identita_propria.hpp"

#include "qv/client/chiavi/elenchi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/account/profilo.hpp"

namespace qv::client {

std::expected<ChiaveDellAccount, ClientError> own_account_key(Client& client) {
  auto identity = load_own_identity(client);
  if (!identity) return std::unexpected(identity.error());
  const auto pubblica = protocol::identity_public_keys(identity->keys);
  return ChiaveDellAccount{identity->address, {load_account_key(client.engine(), pubblica.verifying), pubblica.dh}};
}

std::expected<std::optional<std::string>, ClientError> own_profile(Client& client) {
  auto profilo = store_entry(client.engine(), [](store::Store& s) { return store::load_profilo(s); });
  if (!profilo) return std::unexpected(client_error_from_store(profilo.error()));
  return std::move(profilo->nome_mostrato);
}

}  // namespace qv::client
