#pragma once
// The guard that keeps this device from signing in the account's name while a re-entry is
// pending or running, or while the data of a failed one wait to be wiped. The re-entry's own
// work is told apart by the scope it passes down, never by where it runs.

#include <expected>
#include <string_view>

#include "qv/client/chiavi.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// One running re-entry on the counter, raised under the store mutex, lowered when this ends.
class RientroInCorso {
 public:
  explicit RientroInCorso(Engine& engine);
  // For a caller that already holds the store mutex.
  RientroInCorso(Engine& engine, const esecuzione::Custodito<store::Store>::Accesso& held);
  ~RientroInCorso();
  RientroInCorso(const RientroInCorso&) = delete;
  RientroInCorso& operator=(const RientroInCorso&) = delete;

 private:
  Engine& engine_;
};

}  // namespace qv::client
