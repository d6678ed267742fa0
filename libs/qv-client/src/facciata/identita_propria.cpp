#include "qv/client/facciata/identita_propria.hpp"

#include <utility>

#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<ChiaveDellAccount, ClientError> own_account_key(Client& client) {
  auto identity = load_own_identity(client);
  if (!identity) return std::unexpected(identity.error());
  if (auto nota = resolve_own_account_key(engine_of(client), *identity)) return ChiaveDellAccount{identity->address, *nota};
  // A device that has never seen the account's identity learns it from our signed list.
  auto address = identity->address;
  auto dalla_lista = esecuzione::block_on(client.runtime(), own_account_identity(engine_of(client), std::move(*identity)));
  if (!dalla_lista) return std::unexpected(dalla_lista.error());
  return ChiaveDellAccount{std::move(address), std::move(*dalla_lista)};
}

}  // namespace qv::client
