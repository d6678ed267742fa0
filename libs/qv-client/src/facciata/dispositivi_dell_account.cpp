#include "qv/client/facciata/dispositivi_dell_account.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/runtime.hpp"

namespace qv::client {

std::expected<std::vector<protocol::DeviceEntry>, ClientError> list_account_devices(Client& client) {
  Engine& engine = client.engine();
  // Asked of the service each time, not answered from the copy of a moment ago.
  forget_device_list_cache(engine);
  auto elenco = esecuzione::block_on(client.runtime(), engine.account_devices->fetch_account_devices(engine));
  if (!elenco) return std::unexpected(std::move(elenco).error());
  return std::move(elenco->devices);
}

}  // namespace qv::client
