/*
 * Lists the account's devices by joining three reads: the id of this device, the list, and the
 * models by device id. All three must succeed before an entry is built, so a failure never gives a
 * partial list.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"
#include "qv/varco/persone.hpp"
#include "qv/varco/viste_persone.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_devices(const Contesto&, argomenti::qv_client_devices a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    auto questo = qv::client::this_device_id(client);
    if (!questo) return guaio_reply(guaio_from_client_error(questo.error()));
    auto elenco = qv::client::list_account_devices(client);
    if (!elenco) return guaio_reply(guaio_from_client_error(elenco.error()));
    auto modelli = qv::client::account_device_models(client);
    if (!modelli) return guaio_reply(guaio_from_client_error(modelli.error()));
    protocol::json::Value::Array voci;
    for (const auto& voce : *elenco) {
      // A device without a recorded model is still listed, with no model passed on; the id of this
      // device goes along with each entry.
      const auto modello = modelli->find(voce.id.text());
      const auto detto = modello == modelli->end() ? std::nullopt : std::optional(modello->second);
      voci.push_back(varco::device_item_json(varco::device_item(voce, *questo, detto)));
    }
    return ok_reply(protocol::json::Value{std::move(voci)});
  });
}

}  // namespace qv::desktop::comandi
