/*
 * Keeps one instant per peer and judges each new typing indicator against it.
 */
#include "comandi/freno.hpp"

#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

Freno::Istante Freno::adesso() const { return orologio->adesso(); }

namespace {

// With the mutex held.
bool braked(const Freno& freno, std::string_view peer, Freno::Istante now) {
  auto it = freno.ultimi.find(peer);
  // The first test brakes a reading older than the stored one.
  return it != freno.ultimi.end() && (now < it->second || now - it->second <= kFinestraDelFreno);
}

}  // namespace

bool freno_allows(Freno& freno, std::string_view peer, bool active, Freno::Istante now) {
  std::lock_guard lock(freno.mutex);
  auto it = freno.ultimi.find(peer);
  if (!active) {
    if (it != freno.ultimi.end()) freno.ultimi.erase(it);
    return true;
  }
  // A braked call leaves the stored instant alone, so indicators at 0, 3 and 5 s pass at 0 and 5.
  if (braked(freno, peer, now)) return false;
  if (it == freno.ultimi.end()) {
    freno.ultimi.emplace(std::string(peer), now);
  } else {
    it->second = now;
  }
  return true;
}

}  // namespace qv::desktop
