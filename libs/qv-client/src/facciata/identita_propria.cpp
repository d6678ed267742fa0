#include "qv/client/facciata/identita_propria.hpp"

#include "qv/client/chiavi/elenchi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {

std::expected<ChiaveDellAccount, ClientError> own_account_key(Client& client) {
  auto identity = load_own_identity(client);
  if (!identity) return std::unexpected(identity.error());
  const auto pubblica = protocol::identity_public_keys(identity->keys);
  return ChiaveDellAccount{identity->address, {load_account_key(client.engine(), pubblica.verifying), pubblica.dh}};
}

}  // namespace qv::client
