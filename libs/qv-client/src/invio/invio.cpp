/*
 * Keeps, per device, copies of sent bodies that can be taken back for that device or dropped by
 * uid. Both operations work on one map behind a lock in the shared state.
 */
#include "qv/client/invio.hpp"

#include <algorithm>

#include "annotatore.hpp"
#include "invio/stato_dell_area.hpp"

namespace qv::client {

Invio::Invio(std::shared_ptr<RinvioDiGruppo> rinvio_di_gruppo)
    : stato_(std::make_unique<Stato>(std::move(rinvio_di_gruppo))) {}

// Defined here, where Stato is a complete type, as unique_ptr needs to destroy it.
Invio::~Invio() = default;

std::deque<std::pair<std::string, protocol::MessageBody>> Invio::take_kept_copies(const Uuid& device) {
  // The copies leave the map under the lock and are parsed after it is released. Their order is
  // kept, and an unreadable one is logged and skipped without stopping the rest.
  std::deque<CopiaTenuta> tenute;
  {
    auto copies = stato_->kept_copies.lock();
    if (auto it = copies->find(device); it != copies->end()) {
      tenute = std::move(it->second);
      copies->erase(it);
    }
  }
  std::deque<std::pair<std::string, protocol::MessageBody>> kept;
  for (auto& copia : tenute) {
    auto body = protocol::message_body_from_json(copia.corpo);
    if (!body) {
      invio::annota(esecuzione::Livello::Avviso, "una copia tenuta per un dispositivo non si rilegge",
                    {{"uid", copia.uid}, {"errore", body.error().text()}});
      continue;
    }
    kept.emplace_back(std::move(copia.uid), std::move(*body));
  }
  return kept;
}

void Invio::forget_kept_copies(const Uuid& device, std::span<const std::string> uids) {
  auto copies = stato_->kept_copies.lock();
  if (auto it = copies->find(device); it != copies->end()) {
    std::erase_if(it->second, [&](const auto& copia) { return std::ranges::find(uids, copia.uid) != uids.end(); });
    // A device whose last copy goes loses its map entry too.
    if (it->second.empty()) copies->erase(it);
  }
}

}  // namespace qv::client
