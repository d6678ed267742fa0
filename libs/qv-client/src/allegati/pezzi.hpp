#pragma once
// What both uploads in pieces share: the API's errors as client errors, and one piece sent
// under the upload's cancellation and checked against the count the service answers.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "allegati/caricamento.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/trasporto/api/blob.hpp"

namespace qv::client {

template <class T>
[[nodiscard]] std::expected<T, ClientError> dall_api(std::expected<T, trasporto::ErroreApi> r) {
  if (!r) return std::unexpected(client_error_from_api(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// The service's new count, which must be the piece's end.
[[nodiscard]] inline boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> send_piece(
    ContestoAllegati& ctx, CaricamentoInCorso& handle, std::string id, std::string gettone, std::uint64_t offset,
    Bytes pezzo) {
  const std::uint64_t fine = offset + pezzo.size();
  auto passo = [](ContestoAllegati& c, std::string i, std::string g, std::uint64_t da,
                  Bytes p) -> boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> {
    co_return dall_api(co_await trasporto::upload_blob_piece(c.net, std::move(i), std::move(g), da, std::move(p)));
  };
  auto tenuti = co_await run_cancellable_upload(handle, passo(ctx, std::move(id), std::move(gettone), offset, std::move(pezzo)));
  if (tenuti && *tenuti != fine) {
    co_return std::unexpected(
        errore<Codice::backup>(fmt::format("il server dice di avere {} byte, ne sono stati mandati {}", *tenuti, fine)));
  }
  co_return tenuti;
}

}  // namespace qv::client
