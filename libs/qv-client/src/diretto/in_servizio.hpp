#pragma once
// What the holder keeps of the offers it takes: when each peer's offer last passed the rate
// test, and the exchanges it serves right now, at most four at once and one per peer, so that no
// contact holds more than one of our channels and the device never pumps more than four. The
// registry of exchanges is shared with every serving thread, each of which holds its pair through
// a guard until its exchange ends, however it ends.
//
// Lock order: each of the two has its own mutex, taken with no other held, but for the
// direct-delivery lock, which admitting a serve takes inside the registry's mutex to spend the
// serve quota. The registry's mutex is never taken with the direct-delivery lock held, so a guard
// is never dropped under that lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::client {

inline constexpr std::size_t kMassimoInServizio = 4;
inline constexpr std::size_t kPariRicordati = 256;

struct UltimeOfferte {
  std::mutex mutex;
  // Peer address text to the monotonic time (ms) its offer last passed.
  std::map<std::string, std::uint64_t, std::less<>> last_offer_by_peer;
};

// Whether the peer's offer passes: none of its offers passed less than `intervallo_ms` ago, and
// there is room for it among the peers remembered, made by forgetting those whose interval is
// over once the map is full. A pass is recorded at once, so an offer that fails a later check
// still starts a new interval.
bool offer_rate_admit(UltimeOfferte& ultime, std::string_view peer, std::uint64_t now_ms, std::uint64_t intervallo_ms);

// The peer's address text and the attachment id of one exchange being served.
struct CoppiaInServizio {
  std::string peer;
  std::string allegato;
  bool operator==(const CoppiaInServizio&) const = default;
};

struct RegistroInServizio {
  std::mutex mutex;
  std::vector<CoppiaInServizio> serving_now;
};

// Holds its pair in `serving_now` for as long as it lives; dropped, it removes every pair equal
// to its own.
class ServingGuard {
 public:
  ServingGuard(std::shared_ptr<RegistroInServizio> registro, CoppiaInServizio coppia);
  ServingGuard(ServingGuard&& other) noexcept = default;
  ServingGuard& operator=(ServingGuard&&) = delete;
  ~ServingGuard();

 private:
  std::shared_ptr<RegistroInServizio> registro_;
  CoppiaInServizio coppia_;
};

// Whether a new exchange with `peer` would fit now; an offer that would not is dropped before
// the store is read for it.
bool serve_would_fit(RegistroInServizio& registro, std::string_view peer);
// The exchange's pair, appended when it still fits and `admit` (asked under the registry's mutex,
// so that no other offer takes the place meanwhile) lets it go; none otherwise, and then `admit`
// was asked only if the pair fit.
std::optional<ServingGuard> start_serving(const std::shared_ptr<RegistroInServizio>& registro, CoppiaInServizio coppia,
                                          const std::function<bool()>& admit);

}  // namespace qv::client
