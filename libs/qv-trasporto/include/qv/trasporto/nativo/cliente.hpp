#pragma once
// An HTTP client that many tasks share: `native_request` performs one exchange on it.

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/orologio.hpp"
#include "qv/trasporto/fiducia/fiducia.hpp"
#include "qv/trasporto/nativo/richiesta.hpp"
#include "qv/trasporto/nativo/risolutore.hpp"

namespace qv::trasporto {

class ClienteHttp {
 public:
  virtual ~ClienteHttp() = default;
  // Any status is an answer; only the exchange itself can fail. Cancelling the awaiting
  // operation drops the exchange and its connection.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<NativeResponse, TransportError>> native_request(
      NativeRequest request) = 0;
};

// The HTTPS client: keep-alive connections pooled per host and port, TLS checked by the
// verifier made from the trust settings, names resolved through `risolutore`. Fails with the
// TLS library's text.
[[nodiscard]] std::expected<std::shared_ptr<ClienteHttp>, std::string> new_https_client(
    Fiducia fiducia, std::shared_ptr<esecuzione::Orologio> orologio,
    std::shared_ptr<const RisolutoreDiNomi> risolutore = system_resolver());

}  // namespace qv::trasporto
