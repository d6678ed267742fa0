#include "sistema/link_esterni.hpp"

#include <atomic>
#include <mutex>

namespace qv::desktop {
namespace {

std::atomic<bool> domanda_aperta{false};
std::mutex domanda_mutex;
DomandaLink domanda_installata;

}  // namespace

void set_link_question(DomandaLink domanda) {
  std::lock_guard lock(domanda_mutex);
  domanda_installata = std::move(domanda);
}

std::expected<void, guscio::MotivoDelLink> open_external_link(std::string_view indirizzo) {
  auto testo = guscio::https_link_text(indirizzo);
  if (!testo) return std::unexpected(testo.error());
  DomandaLink domanda;
  {
    std::lock_guard lock(domanda_mutex);
    domanda = domanda_installata;
  }
  if (!domanda) return std::unexpected("senza_domanda");
  bool atteso = false;
  if (!domanda_aperta.compare_exchange_strong(atteso, true)) return std::unexpected("domanda_aperta");
  domanda(std::move(*testo), [] { domanda_aperta.store(false); });
  return {};
}

}  // namespace qv::desktop
