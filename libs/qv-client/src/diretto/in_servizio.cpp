/*
 * Limits how often a peer's offers are taken up and how many exchanges are served at once. An
 * exchange enters the registry through `start_serving`, and the guard returned there takes it out
 * again when destroyed. `serve_would_fit` reserves nothing, so its answer may be stale by the time
 * `start_serving` repeats the test under the lock.
 */
#include "diretto/in_servizio.hpp"

#include <algorithm>
#include <utility>

namespace qv::client {

namespace {

// A time earlier than the recorded one counts as age zero instead of wrapping to a huge age that
// would pass the interval test.
std::uint64_t eta_dell_offerta(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

bool fits(const std::vector<CoppiaInServizio>& serving_now, std::string_view peer) {
  return serving_now.size() < kMassimoInServizio &&
         std::ranges::none_of(serving_now, [&](const CoppiaInServizio& c) { return c.peer == peer; });
}

}  // namespace

bool offer_rate_admit(UltimeOfferte& ultime, std::string_view peer, std::uint64_t now_ms, std::uint64_t intervallo_ms) {
  std::lock_guard lock(ultime.mutex);
  auto& mappa = ultime.last_offer_by_peer;
  const auto it = mappa.find(peer);
  // With an interval of 1,000 and a last pass at 5,000, an offer at 5,999 is refused and one at
  // 6,000 passes. A refusal leaves the recorded time alone.
  if (it != mappa.end() && eta_dell_offerta(now_ms, it->second) < intervallo_ms) return false;
  if (it == mappa.end() && mappa.size() >= kPariRicordati) {
    std::erase_if(mappa, [&](const auto& voce) { return eta_dell_offerta(now_ms, voce.second) >= intervallo_ms; });
    // Peers still within their interval are not evicted, since forgetting one would let it offer
    // again early; the newcomer is refused instead.
    if (mappa.size() >= kPariRicordati) return false;
  }
  if (it != mappa.end()) {
    it->second = now_ms;
  } else {
    mappa.emplace(std::string(peer), now_ms);
  }
  return true;
}

ServingGuard::ServingGuard(std::shared_ptr<RegistroInServizio> registro, CoppiaInServizio coppia)
    : registro_(std::move(registro)), coppia_(std::move(coppia)) {}

ServingGuard::~ServingGuard() {
  // A guard that was moved from has no registry left, so the pair is removed just once, by the
  // guard that took it over.
  if (!registro_) return;
  std::lock_guard lock(registro_->mutex);
  std::erase(registro_->serving_now, coppia_);
}

bool serve_would_fit(RegistroInServizio& registro, std::string_view peer) {
  std::lock_guard lock(registro.mutex);
  return fits(registro.serving_now, peer);
}

std::optional<ServingGuard> start_serving(const std::shared_ptr<RegistroInServizio>& registro, CoppiaInServizio coppia,
                                          const std::function<bool()>& admit) {
  {
    std::lock_guard lock(registro->mutex);
    if (!fits(registro->serving_now, coppia.peer) || !admit()) return std::nullopt;
    registro->serving_now.push_back(coppia);
  }
  return ServingGuard(registro, std::move(coppia));
}

}  // namespace qv::client
