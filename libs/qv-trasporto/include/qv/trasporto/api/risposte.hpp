#pragma once
// Reading the service's replies: a 2xx body as the endpoint's record, anything else as the
// client error that the service's body names; and the small judgements of a reply's text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qv/protocol/json/value.hpp"
#include "qv/trasporto/api/errore_api.hpp"
#include "qv/trasporto/nativo/richiesta.hpp"

namespace qv::trasporto {

using EsitoApi = std::expected<NativeResponse, ErroreApi>;

// The body as text, invalid UTF-8 replaced.
std::string reply_text(const NativeResponse& reply);

// A non-2xx reply: its "codice" when it is one of the service's codes, else `server` with the
// status and the "error" text (the whole body when there is none).
ErroreApi api_error_from_reply(std::uint16_t status, std::string_view testo);

// A 502 or 504, or a 503 whose body says "non_attivo" or "esito_incerto".
bool retryable_reply(std::uint16_t status, std::string_view testo);

// The boolean "attivo" of a health reply; false for anything else.
bool probe_says_attivo(std::string_view testo);

// The whole text of a 2xx body as the record's JSON; a fault is `rete` "risposta illeggibile".
template <class T, class Leggi>
[[nodiscard]] std::expected<T, ErroreApi> read_reply(EsitoApi esito, Leggi&& leggi) {
  if (!esito) return std::unexpected(std::move(esito).error());
  auto testo = reply_text(*esito);
  if (esito->status < 200 || esito->status > 299) return std::unexpected(api_error_from_reply(esito->status, testo));
  auto record = leggi(std::string_view(testo));
  if (!record) return std::unexpected(ErroreApi::rete("risposta illeggibile: " + record.error().text()));
  return std::move(*record);
}

// Any JSON value, for the endpoints that pick their members themselves.
[[nodiscard]] std::expected<protocol::json::Value, ErroreApi> read_api_json(EsitoApi esito);

}  // namespace qv::trasporto
