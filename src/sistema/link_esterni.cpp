#include "sistema/link_esterni.hpp"

#include <atomic>
#include <mutex>

#include "sistema/guscio/indirizzi.hpp"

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

bool open_external_link(std::string_view indirizzo) {
  auto testo = guscio::https_link_text(indirizzo);
  if (!testo) return false;
  DomandaLink domanda;
  {
    std::lock_guard lock(domanda_mutex);
    domanda = domanda_installata;
  }
  if (!domanda) return false;
  bool atteso = false;
  if (!domanda_aperta.compare_exchange_strong(atteso, true)) return false;
  domanda(std::move(*testo), [] { domanda_aperta.store(false); });
  return true;
}

}  // namespace qv::desktop
