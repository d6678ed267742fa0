#pragma once
// The one road of every request to the service's API: the idempotency header where the
// service wants one, retries after short pauses within a 20-second budget, and each attempt
// through the rotation of service names.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/trasporto/api/net_client.hpp"
#include "qv/trasporto/api/risposte.hpp"
#include "qv/trasporto/nativo/richiesta.hpp"

namespace qv::trasporto {

inline constexpr std::string_view kIntestazioneIdempotenza = "x-qv-idempotenza";

struct ApiRequest {
  NativeRequest richiesta;
  // The caller's key; a random one when none is given and the request needs one.
  std::optional<std::string> chiave_di_idempotenza;
  // Which of the two HTTPS transports carries the request: 0 or 1.
  int transport_choice = 0;
  bool skip_sign_guard = false;
  bool retry_allowed = true;
};

// Whether the service treats this method and path as idempotent; the path without its query.
bool needs_idempotency_key(std::string_view method, std::string_view path);

// The path of a request: what follows the base address, or else the parsed address's path;
// cut before the first "?".
std::string request_path(std::string_view url, std::string_view base);

// The service's reply whatever its status, or the client error of the attempts.
[[nodiscard]] boost::asio::awaitable<EsitoApi> api_request(NetClient& client, ApiRequest request);

}  // namespace qv::trasporto
