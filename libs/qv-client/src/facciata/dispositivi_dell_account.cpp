/*
 * Answers questions about the account's devices and drives device linking for callers that hold a
 * Client. Work done by a coroutine runs on the client's runtime with the caller blocked until it
 * ends, while device models and link preparation are answered by a direct call.
 * list_account_devices and account_devices share one fetch path and differ only in dropping the
 * cached list first.
 */
#include "qv/client/facciata/dispositivi_dell_account.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<std::vector<protocol::DeviceEntry>, ClientError> account_devices(Client& client) {
  Engine& engine = engine_of(client);
  auto elenco = esecuzione::block_on(client.runtime(), engine.account_devices->fetch_account_devices(engine));
  if (!elenco) return std::unexpected(std::move(elenco).error());
  return std::move(elenco->devices);
}

std::expected<std::vector<protocol::DeviceEntry>, ClientError> list_account_devices(Client& client) {
  // Asked of the service each time, not answered from the copy of a moment ago.
  forget_device_list_cache(engine_of(client));
  return account_devices(client);
}

// Merges three store reads made under one lock: the sibling devices, this device's own record and
// its id. With siblings A and B, id B and a record for this device, the result keeps A's model and
// takes B's from this device's record.
std::expected<std::map<std::string, std::string>, ClientError> account_device_models(Client& client) {
  auto store = engine_of(client).store.lock();
  auto fratelli = client_result(store::dispositivi_fratelli_get(*store));
  if (!fratelli) return std::unexpected(std::move(fratelli).error());
  auto questo = client_result(store::questo_dispositivo_get(*store));
  if (!questo) return std::unexpected(std::move(questo).error());
  auto id = client_result(store::device_id_get(*store));
  if (!id) return std::unexpected(std::move(id).error());
  std::map<std::string, std::string> modelli;
  for (auto& [dispositivo, info] : *fratelli) modelli.emplace(dispositivo, std::move(info.modello));
  // This device is added only when it has a record of its own.
  if (*questo) modelli.insert_or_assign(id->text(), std::move((*questo)->modello));
  return modelli;
}

std::expected<std::string, ClientError> prepara_collegamento(Client& client, std::uint64_t now_ms) {
  return prepara_collegamento(engine_of(client), now_ms);
}

std::expected<std::optional<std::string>, ClientError> ritira_collegamento(Client& client, std::uint64_t now_ms) {
  return esecuzione::block_on(client.runtime(), ritira_collegamento(engine_of(client), now_ms));
}

std::expected<void, ClientError> dimentica_questo_dispositivo(Client& client) {
  return esecuzione::block_on(client.runtime(), dimentica_questo_dispositivo(engine_of(client)));
}

}  // namespace qv::client
