#include "sistema/maschera_della_cattura.hpp"

namespace qv::desktop {

void MascheraDellaCattura::annerisci(ManigliaNativa finestra) {
  std::lock_guard guardia(lock_);
  finestre_.insert(finestra);
}

void MascheraDellaCattura::togli(ManigliaNativa finestra) {
  std::lock_guard guardia(lock_);
  finestre_.erase(finestra);
}

bool MascheraDellaCattura::annerita(ManigliaNativa finestra) const {
  std::lock_guard guardia(lock_);
  return finestre_.contains(finestra);
}

std::vector<ManigliaNativa> MascheraDellaCattura::finestre() const {
  std::lock_guard guardia(lock_);
  return {finestre_.begin(), finestre_.end()};
}

}  // namespace qv::desktop
