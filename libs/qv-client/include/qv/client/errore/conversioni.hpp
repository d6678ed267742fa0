#pragma once
// How the errors of the store, the protocol core and the API requests become client errors.

#include <expected>
#include <type_traits>
#include <utility>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/store/base/error.hpp"
#include "qv/trasporto/api/errore_api.hpp"

namespace qv::client {

// The username and invite-link refusals get their own codes; anything else is `protocollo`.
ClientError client_error_from_protocol(const protocol::ProtocolError& e);
// Cannot-open, schema-too-new and the wrapped protocol errors get their own codes; anything
// else is `magazzino` around the store error unchanged.
ClientError client_error_from_store(const store::StoreError& e);
ClientError client_error_from_api(const trasporto::ErroreApi& e);
// A device list that failed its check: `elenco_dispositivi`, its text led by the code's own words once.
ClientError device_list_error(const protocol::ProtocolError& e);

// A store step's result with its error converted.
template <class T>
[[nodiscard]] std::expected<T, ClientError> client_result(std::expected<T, store::StoreError> result) {
  if (!result) return std::unexpected(client_error_from_store(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    // GCC 12 at -O2 reports the value moved out here as unset, on the error path returned above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    return std::move(*result);
#pragma GCC diagnostic pop
  }
}

}  // namespace qv::client
