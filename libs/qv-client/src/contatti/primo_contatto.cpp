#include "qv/client/contatti/primo_contatto.hpp"

#include "contatti/messo_da_parte.hpp"
#include "contatti/registro.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

using protocol::primo_contatto::StatoPrimoContatto;

std::expected<StatoPrimoContatto, ClientError> parse_primo_contatto(ByteView text) {
  auto stato = protocol::json::from_json<StatoPrimoContatto>(as_text(text));
  if (!stato) {
    return std::unexpected(errore<Codice::backup>("lo stato del primo contatto non si legge: " + stato.error().text()));
  }
  return std::move(*stato);
}

std::expected<StatoPrimoContatto, ClientError> load_primo_contatto(store::Store& store) {
  auto stored = store::meta_get(store, kMetaPrimoContatto);
  if (!stored) return std::unexpected(client_error_from_store(stored.error()));
  if (!*stored) return StatoPrimoContatto{};
  auto stato = parse_primo_contatto(**stored);
  if (stato) return stato;
  if (auto kept = keep_aside(store, kMetaPrimoContattoIlleggibile, **stored,
                             "primo contatto: stato illeggibile messo da parte", error_text(stato.error()));
      !kept) {
    return std::unexpected(kept.error());
  }
  return StatoPrimoContatto{};
}

std::expected<void, ClientError> save_primo_contatto(store::Store& store, const StatoPrimoContatto& stato) {
  const std::string text = protocol::json::to_json(stato);
  if (auto put = store::meta_put(store, kMetaPrimoContatto, as_bytes(text)); !put) {
    return std::unexpected(client_error_from_store(put.error()));
  }
  return {};
}

void primo_contatto_after_sever(Engine& engine) {
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) {
    log_contatti(esecuzione::Livello::Avviso, "primo contatto: permessi da togliere non letti",
                 {{"errore", error_text(stato.error())}});
    return;
  }
  if (!stato->porta_dei_gruppi) return;
  stato->rinnova_porta_dei_gruppi = true;
  (void)save_primo_contatto(*store, *stato);
}

}  // namespace qv::client
