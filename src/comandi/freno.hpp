#pragma once
// The typing brake: a typing indicator goes to a peer only when more than 4 seconds have passed
// since the last one let through; a stop is never braked and clears the peer. In memory only.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qv::esecuzione {
class Orologio;
}

namespace qv::desktop {

inline constexpr std::chrono::seconds kFinestraDelFreno{4};

struct Freno {
  using Istante = std::chrono::steady_clock::time_point;

  explicit Freno(std::shared_ptr<const esecuzione::Orologio> o) : orologio(std::move(o)) {}
  Istante adesso() const;

  const std::shared_ptr<const esecuzione::Orologio> orologio;
  std::mutex mutex;
  // The peer's canonical name to the instant its last indicator was let through; under mutex.
  std::map<std::string, Istante, std::less<>> ultimi;
};

// `now` is read by the caller before its wait for the pool; an earlier `now` than the stored
// instant is braked.
bool freno_allows(Freno& freno, std::string_view peer, bool active, Freno::Istante now);

}  // namespace qv::desktop
