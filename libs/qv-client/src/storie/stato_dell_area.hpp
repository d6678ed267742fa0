#pragma once
// What the stories area keeps of one engine in memory, for the area's own sources only.

#include <mutex>
#include <optional>

#include "qv/client/storie.hpp"

namespace qv::client {

struct Storie::Stato {
  std::mutex mutex;
  // Present while a delivery run is under way; true when another start asked for one more pass.
  std::optional<bool> giro;
};

inline Storie::Stato& stato_di(Storie& storie) { return *storie.stato_; }

}  // namespace qv::client
