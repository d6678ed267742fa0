#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop::comandi {
namespace {

std::string_view named_as(const protocol::DeviceEntry& voce, bool questo) {
  switch (regole::device_name_claim(voce.name, questo)) {
    case 1: return "questo";
    case 2: return "primo";
    default: return "scelto";
  }
}

}  // namespace

protocol::json::Value qv_client_devices(const Contesto&, argomenti::qv_client_devices a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    auto questo = qv::client::this_device_id(client);
    if (!questo) return guaio_reply(guaio_from_client_error(questo.error()));
    auto elenco = qv::client::list_account_devices(client);
    if (!elenco) return guaio_reply(guaio_from_client_error(elenco.error()));
    protocol::json::Value::Array voci;
    for (const auto& voce : *elenco) {
      const bool e_questo = voce.id == *questo;
      varco::Oggetto oggetto;
      oggetto.text("id", voce.id.text())
                       .text("nome", regole::clean_visible_text(voce.name).value_or(""))
                       .text("nome_come", named_as(voce, e_questo))
                       .u64("aggiunto_ms", voce.added_at_ms)
                       .u64_or_null("revocato_ms", voce.revoked_at_ms)
                       .flag("questo", e_questo)
                       .flag("persona", voce.specie == 0);
      auto vista = std::move(oggetto).take();
      if (!vista) return error_reply(vista.error());
      voci.push_back(std::move(*vista));
    }
    return ok_reply(protocol::json::Value{std::move(voci)});
  });
}

}  // namespace qv::desktop::comandi
