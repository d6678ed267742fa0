#pragma once
// The chats unlocked with this PC's passphrase in this run. An unlock counts for less than
// 300 seconds and every unlock ends when the main window loses focus. Nothing is stored.
//
// A cheap handle: copies share the unlock map and the generation counter, so a command takes
// a copy into its body.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::esecuzione {
class Orologio;
}

namespace qv::desktop {

inline constexpr std::chrono::seconds kDurataDelloSblocco{300};

struct Sblocchi {
 public:
  using Istante = std::chrono::steady_clock::time_point;

  // Unlocks are timed on this monotonic clock.
  explicit Sblocchi(std::shared_ptr<const esecuzione::Orologio> orologio);

  Istante adesso() const;
  // Read before a slow passphrase check, then handed to `sblocco_record`.
  std::uint64_t generazione() const { return generazione_->load(); }

 private:
  struct Mappa;
  friend bool sblocco_record(const Sblocchi&, std::string_view, std::uint64_t);
  friend bool sblocco_recent(const Sblocchi&, std::string_view, Istante);
  friend std::vector<std::string> sblocchi_drain(const Sblocchi&);

  std::shared_ptr<const esecuzione::Orologio> orologio_;
  std::shared_ptr<Mappa> mappa_;
  std::shared_ptr<std::atomic<std::uint64_t>> generazione_;
};

// The chat is the address text exactly as the interface passed it, compared byte for byte.
// False, recording nothing, when a drain came after `generazione_vista` was read.
bool sblocco_record(const Sblocchi& sblocchi, std::string_view chat, std::uint64_t generazione_vista);
// Unlocked less than 300 seconds before `now`; an unlock later than `now` counts as just made.
bool sblocco_recent(const Sblocchi& sblocchi, std::string_view chat, Sblocchi::Istante now);
// Ends every unlock and gives the chats that had one, in no particular order.
std::vector<std::string> sblocchi_drain(const Sblocchi& sblocchi);

}  // namespace qv::desktop
