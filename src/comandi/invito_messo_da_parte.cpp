/*
 * Keeps one invite in a process-wide slot guarded by a mutex. Setting replaces it, and both taking
 * and forgetting swap it out under the lock.
 */
#include "comandi/invito_messo_da_parte.hpp"

#include <mutex>
#include <string>

namespace qv::desktop {
namespace {

struct Voce {
  SecretString peer;
  SecretString invito;
  esecuzione::Istante quando;
};

struct Posto {
  std::mutex mutex;
  std::optional<Voce> voce;
};

Posto& posto() {
  static Posto p;
  return p;
}

}  // namespace

void set_invito_messo_da_parte(std::string_view peer, std::string_view invito, esecuzione::Istante adesso) {
  Voce nuova{SecretString(peer), SecretString(invito), adesso};
  std::lock_guard lock(posto().mutex);
  posto().voce = std::move(nuova);
}

std::optional<SecretString> take_invito_messo_da_parte(std::string_view peer, esecuzione::Istante adesso) {
  std::optional<Voce> preso;
  {
    std::lock_guard lock(posto().mutex);
    preso.swap(posto().voce);
  }
  // The slot is already empty here, so a wrong peer or a late call uses the invite up too. Exactly
  // 600 s still passes.
  if (!preso || std::string_view(preso->peer) != peer || adesso - preso->quando > kVitaInvitoMessoDaParte) return std::nullopt;
  return std::move(preso->invito);
}

bool forget_invito_messo_da_parte() {
  // Declared before the lock, so the old text is destroyed after the mutex is released.
  std::optional<Voce> tolto;
  std::lock_guard lock(posto().mutex);
  tolto.swap(posto().voce);
  return tolto.has_value();
}

}  // namespace qv::desktop
