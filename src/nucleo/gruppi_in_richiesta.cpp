/*
 * Answers from a snapshot of the whole group list while it is fresh, and otherwise asks the client
 * again and replaces the snapshot in one go. The free functions at the end forward to a single
 * process-wide instance, which starts on the system clock until another is set.
 */
#include "nucleo/gruppi_in_richiesta.hpp"

#include <algorithm>
#include <chrono>

namespace qv::desktop {

namespace {

constexpr auto kValidita = std::chrono::seconds(3);

CacheDeiGruppiInRichiesta& cache_del_processo() {
  static CacheDeiGruppiInRichiesta cache(esecuzione::orologio_di_sistema());
  return cache;
}

}  // namespace

std::expected<bool, Guaio> CacheDeiGruppiInRichiesta::group_is_richiesta(Client& client, std::string_view group_id) {
  esecuzione::Istante adesso;
  {
    std::lock_guard lock(mutex_);
    // Taken under the lock because use_clock can replace the pointer, and before the client is
    // asked, so an entry never passes for newer than its reading.
    adesso = orologio_->adesso();
    auto it = std::find_if(voci_.begin(), voci_.end(), [&](const Voce& v) { return v.group_id == group_id; });
    if (it != voci_.end()) {
      // A clock that stepped back gives age zero. The cast drops fractions: 2.9 s counts as 2 and
      // is served, 3.0 s is read again.
      const auto trascorsi = adesso > it->preso ? std::chrono::duration_cast<std::chrono::seconds>(adesso - it->preso)
                                                : std::chrono::seconds(0);
      if (trascorsi < kValidita) return it->richiesta;
    }
  }
  auto gruppi = client.groups_list();
  if (!gruppi) return std::unexpected(std::move(gruppi).error());
  std::lock_guard lock(mutex_);
  voci_.clear();
  for (const auto& g : *gruppi) voci_.push_back(Voce{g.group_id, adesso, g.richiesta});
  auto it = std::find_if(voci_.begin(), voci_.end(), [&](const Voce& v) { return v.group_id == group_id; });
  // An unlisted group leaves no entry, so each question about it reads the list anew.
  return it != voci_.end() && it->richiesta;
}

void CacheDeiGruppiInRichiesta::clear() {
  std::lock_guard lock(mutex_);
  voci_.clear();
}

void CacheDeiGruppiInRichiesta::use_clock(std::shared_ptr<esecuzione::Orologio> orologio) {
  std::lock_guard lock(mutex_);
  orologio_ = std::move(orologio);
  voci_.clear();
}

std::expected<bool, Guaio> group_is_richiesta(Client& client, std::string_view group_id) {
  return cache_del_processo().group_is_richiesta(client, group_id);
}

void group_richiesta_cache_clear() { cache_del_processo().clear(); }

void time_richiesta_cache_by(std::shared_ptr<esecuzione::Orologio> orologio) {
  cache_del_processo().use_clock(std::move(orologio));
}

}  // namespace qv::desktop
