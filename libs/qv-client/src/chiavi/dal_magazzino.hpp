#pragma once
// A store failure as the key directory returns it.

#include <expected>

#include "qv/client/errore/conversioni.hpp"

namespace qv::client::chiavi {

inline std::unexpected<ClientError> dal_magazzino(const store::StoreError& e) {
  return std::unexpected(client_error_from_store(e));
}

}  // namespace qv::client::chiavi
