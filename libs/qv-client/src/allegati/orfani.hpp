#pragma once
// Local attachment files that nothing refers to any more: a check over a list of ids that
// removes exactly the files no stored message, group image, upload or upload record names.
// The pass over the stored queue of ids is paced by a token bucket, since its last step
// reads every stored message.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "qv/client/allegati.hpp"
#include "allegati/caricamenti.hpp"
#include "qv/client/media.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// Eight scans at once, then one every 10 s counted from when the bucket last stood full.
class LimitatoreOrfani {
 public:
  explicit LimitatoreOrfani(const esecuzione::Orologio& orologio);
  bool try_take();

 private:
  const esecuzione::Orologio& orologio_;
  std::mutex mutex_;
  esecuzione::Durata intervallo_;
  esecuzione::Istante ultima_ricarica_;
  std::uint32_t gettoni_;
  std::uint32_t capienza_;
};

// The bucket was empty: nothing was removed.
struct OrfaniRinviati {};
// The removed ids, in ascending byte order.
using EsitoOrfani = std::variant<std::vector<std::string>, OrfaniRinviati>;

[[nodiscard]] store::Result<EsitoOrfani> orphan_sweep(store::Store& store, const MediaStore& media, Registro& registro,
                                        std::span<const std::string> ids, LimitatoreOrfani* limitatore);
// Takes out the ids that a stored group uses as its image; a record that does not read keeps
// every id its text holds.
[[nodiscard]] store::Result<void> keep_group_images(store::Store& store, std::set<std::string>& candidati);

// One pass over the stored queue; an id leaves it once a check has run on it to the end.
void check_orphan_queue(esecuzione::Custodito<store::Store>& store, const MediaStore& media, Registro& registro,
                        LimitatoreOrfani& limitatore);
// Unpaced; empty on a store error, which is logged.
std::vector<std::string> orphans_among(esecuzione::Custodito<store::Store>& store, const MediaStore& media, Registro& registro,
                                       std::span<const std::string> ids);

}  // namespace qv::client
