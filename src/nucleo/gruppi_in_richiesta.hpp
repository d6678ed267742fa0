#pragma once
// Whether a group is still a request (the user was invited and has not accepted), asked before
// every group action. One reading of the engine's group list answers for every group for 3 s.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/client.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

// What is answered when a group that is still a request is to be opened, read or written to.
inline constexpr std::string_view kGruppoRichiestaNonSiApre = "il gruppo e' una richiesta, non si apre";

class CacheDeiGruppiInRichiesta {
 public:
  explicit CacheDeiGruppiInRichiesta(std::shared_ptr<esecuzione::Orologio> orologio) : orologio_(std::move(orologio)) {}

  // A group the engine does not list is not a request. The engine is read without the lock
  // held; when two misses read it at once, the later refill wins.
  std::expected<bool, Guaio> group_is_richiesta(Client& client, std::string_view group_id);
  void clear();
  // Entries made on another clock are dropped with it.
  void use_clock(std::shared_ptr<esecuzione::Orologio> orologio);

 private:
  struct Voce {
    std::string group_id;
    esecuzione::Istante preso;
    bool richiesta;
  };

  std::mutex mutex_;
  std::shared_ptr<esecuzione::Orologio> orologio_;  // under mutex_
  std::vector<Voce> voci_;  // under mutex_: one reading, all taken at the same instant
};

// The process-wide cache: it outlives every opening of the core.
std::expected<bool, Guaio> group_is_richiesta(Client& client, std::string_view group_id);
void group_richiesta_cache_clear();
// The core's clock, which the core sets as it is made.
void time_richiesta_cache_by(std::shared_ptr<esecuzione::Orologio> orologio);

}  // namespace qv::desktop
