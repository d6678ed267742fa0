#pragma once
// What a step of the client returns, and the early returns of a failed store step or request.

#include <expected>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {

inline std::unexpected<ClientError> from_store(const store::StoreError& e) {
  return std::unexpected(client_error_from_store(e));
}
inline std::unexpected<ClientError> from_api(const trasporto::ErroreApi& e) {
  return std::unexpected(client_error_from_api(e));
}

}  // namespace qv::client
