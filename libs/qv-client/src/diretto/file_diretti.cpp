#include "qv/client/diretto/file_diretti.hpp"

#include <string>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "annotatore.hpp"
#include "diretto/chi_ha.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

namespace {
constexpr std::string_view kCaricaPerIlDiretto = "file-diretti-carica:";
}  // namespace

void handle_direct_file_signal(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                               const protocol::FileDiretto& signal) {
  if (signal.passo == protocol::FileDiretto::Passo::Risposta) {
    deliver_direct_file_answer(engine, sender, signal);
  } else if (signal.passo == protocol::FileDiretto::Passo::Offerta) {
    answer_direct_file_offer(engine, sender, sender_device, signal);
  } else {
    kAnnotaMotore(esecuzione::Livello::Info, "file diretto non trattato: questo dispositivo non carica su richiesta",
                  {{"sessione", signal.sessione}});
  }
}

std::expected<bool, ClientError> direct_file_upload_done(Engine& engine, std::string_view blob_id) {
  const std::string key = std::string(kCaricaPerIlDiretto) + std::string(blob_id);
  auto store = engine.store.lock();
  auto marker = store::meta_get(*store, key);
  if (!marker) return std::unexpected(client_error_from_store(marker.error()));
  if (!*marker) return false;
  if (auto ok = store::meta_delete(*store, key); !ok) return std::unexpected(client_error_from_store(ok.error()));
  return true;
}

}  // namespace qv::client
