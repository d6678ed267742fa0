#pragma once
// What the devices area shares: its log target, the conversions of lower errors, the local
// clock and a random key.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "annotatore.hpp"
#include "dispositivi/guardia.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/json.hpp"
#include "qv/trasporto/api/richiesta_api.hpp"
#include "qv/trasporto/api/risposte.hpp"

#include <boost/asio/awaitable.hpp>

namespace qv::client::dispositivi {

inline void log_warning(std::string message, const ClientError& e) {
  annota.con_errore(esecuzione::Livello::Avviso, std::move(message), e);
}

inline void log_note(std::string message) { annota(esecuzione::Livello::Avviso, std::move(message)); }

// Milliseconds since the Unix epoch, from the local clock, without the server's offset.
inline std::uint64_t local_ms(const Engine& engine) { return engine.orologio->unix_ms(); }

inline SecretKey32 random_key() {
  SecretKey32 out;
  system_random().fill(out.mut());
  return out;
}

inline bool is_server_status(const ClientError& e, std::uint16_t status) {
  return e.server_status() == status;
}

// No network, or a refusal the service may lift by itself (429, 5xx).
inline bool is_transient(const ClientError& e) {
  if (e.codice() == Codice::rete) return true;
  const auto s = e.server_status();
  return s && (*s == 429 || (*s >= 500 && *s <= 599));
}

// A JSON POST at the client's base address; the re-entry's own requests pass the guard.
inline trasporto::ApiRequest post_json(trasporto::NetClient& net, std::string_view path, const std::string& body,
                                       Ambito ambito) {
  trasporto::ApiRequest r;
  r.richiesta.method = trasporto::HttpMethod::Post;
  r.richiesta.url = net.base_url() + std::string(path);
  r.richiesta = trasporto::with_json_body(std::move(r.richiesta), "application/json", Bytes(body.begin(), body.end()));
  r.skip_sign_guard = ambito == Ambito::Rientro;
  return r;
}

template <class T>
[[nodiscard]] std::expected<T, trasporto::ErroreApi> read_record(trasporto::EsitoApi esito) {
  return trasporto::read_reply<T>(std::move(esito), [](std::string_view t) { return protocol::json::from_json<T>(t); });
}

template <class T>
[[nodiscard]] boost::asio::awaitable<std::expected<T, trasporto::ErroreApi>> post_record(trasporto::NetClient& net,
                                                                                         std::string_view path,
                                                                                         std::string body,
                                                                                         Ambito ambito) {
  co_return read_record<T>(co_await trasporto::api_request(net, post_json(net, path, body, ambito)));
}

}  // namespace qv::client::dispositivi
