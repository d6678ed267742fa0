#pragma once
// What the endpoints share: a request for the current base address, a JSON body, and the
// reading of a 2xx body as one record.

#include <string>
#include <string_view>

#include "qv/protocol/json.hpp"
#include "qv/trasporto/api/richiesta_api.hpp"
#include "qv/trasporto/api/risposte.hpp"

namespace qv::trasporto::invio {

inline ApiRequest richiesta(NetClient& client, HttpMethod metodo, std::string_view path, bool skip_sign_guard) {
  ApiRequest r;
  r.richiesta.method = metodo;
  r.richiesta.url = client.base_url() + std::string(path);
  r.skip_sign_guard = skip_sign_guard;
  return r;
}

inline ApiRequest post_json(NetClient& client, std::string_view path, std::string corpo, bool skip_sign_guard) {
  auto r = richiesta(client, HttpMethod::Post, path, skip_sign_guard);
  r.richiesta = with_json_body(std::move(r.richiesta), "application/json", Bytes(corpo.begin(), corpo.end()));
  return r;
}

template <class T>
[[nodiscard]] std::expected<T, ErroreApi> record(EsitoApi esito) {
  return read_reply<T>(std::move(esito), [](std::string_view t) { return protocol::json::from_json<T>(t); });
}

// A 2xx body must be JSON; what it holds is not used.
[[nodiscard]] inline std::expected<void, ErroreApi> qualsiasi(EsitoApi esito) {
  auto letto = read_api_json(std::move(esito));
  if (!letto) return std::unexpected(std::move(letto).error());
  return {};
}

}  // namespace qv::trasporto::invio
