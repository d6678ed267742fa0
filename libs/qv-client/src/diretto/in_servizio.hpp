#pragma once
// The exchanges this device is serving right now: at most four at once and one per peer, so
// that no contact holds more than one of our channels and the device never pumps more than four.
// The registry is shared with every serving thread, each of which holds its pair through a
// guard until its exchange ends, however it ends.
//
// Lock order: the registry's mutex comes before the direct-delivery lock, which admitting a
// serve takes inside it to spend the serve quota; nothing else is taken under it, and it is
// never taken with the direct-delivery lock held, so a guard is never dropped under that lock.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::client {

inline constexpr std::size_t kMassimoInServizio = 4;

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

// Whether a new exchange with `peer` would fit now, read under the registry's mutex; an offer
// that would not is dropped before anything else is read for it.
bool serve_would_fit(RegistroInServizio& registro, std::string_view peer);
// The exchange's pair, appended when it fits and `admit` (asked under the registry's mutex, so
// that no other offer takes the place meanwhile) lets it go; none otherwise, and then `admit` is
// asked only if the pair fits.
std::optional<ServingGuard> start_serving(const std::shared_ptr<RegistroInServizio>& registro, CoppiaInServizio coppia,
                                          const std::function<bool()>& admit);

}  // namespace qv::client
