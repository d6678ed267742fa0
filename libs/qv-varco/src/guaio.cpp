/*
 * Shapes results and failures into the JSON replies: an object with "ok" on success, or one with
 * "error" and, where there is a code, "code" and "dettagli". The typed reply functions convert
 * their value through reply_with, which hands it to reply_json. Both outcomes end there in the
 * same scrubbing of display texts.
 */
#include "qv/varco/guaio.hpp"

#include "qv/client/errore/client_error.hpp"
#include "qv/varco/oggetto.hpp"
#include "qv/varco/pulizia.hpp"

namespace qv::varco {

Guaio guaio_from_text(std::string text) { return Guaio{std::move(text), {}, {}}; }

Guaio guaio_from_client_error(const client::ClientError& e) {
  return Guaio{client::error_text(e), client::error_params(e), std::string(client::error_code(e))};
}

// A failure made from plain text has an empty code, so its object holds "error" alone. Members are
// pushed in key order: code, dettagli, error.
json::Value guaio_json(const Guaio& guaio) {
  json::Value v;
  auto& membri = v.data.emplace<json::Value::Object>();
  if (!guaio.code.empty()) {
    membri.push_back(json::Member{"code", text_value(guaio.code)});
    membri.push_back(json::Member{"dettagli", texts_value(guaio.dettagli)});
  }
  membri.push_back(json::Member{"error", text_value(guaio.error)});
  return v;
}

json::Value reply_json(Esito<json::Value> esito) {
  json::Value risposta;
  if (esito) {
    auto& membri = risposta.data.emplace<json::Value::Object>();
    membri.push_back(json::Member{"ok", std::move(*esito)});
  } else {
    risposta = guaio_json(esito.error());
  }
  // Runs last, on the finished tree, so texts under "ok" and under "error" both pass through it.
  scrub_display_texts(risposta);
  return risposta;
}

namespace {

// On failure scrivi isn't called, so the writers below may take their value as present.
template <class T, class F>
json::Value reply_with(Esito<T> esito, F scrivi) {
  if (!esito) return reply_json(std::unexpected(std::move(esito).error()));
  json::Value v;
  scrivi(v, std::move(*esito));
  return reply_json(std::move(v));
}

template <class T>
json::Value reply_scalar(Esito<T> esito) {
  return reply_with(std::move(esito), [](json::Value& v, T x) { v.data = x; });
}

// An empty optional is still a success: v keeps its default null, and the reply is "ok" with null
// rather than an error.
template <class T>
json::Value reply_optional(Esito<std::optional<T>> esito) {
  return reply_with(std::move(esito), [](json::Value& v, std::optional<T> x) {
    if (x) v.data = *x;
  });
}

}  // namespace

json::Value reply_json_bool(Esito<bool> esito) { return reply_scalar(std::move(esito)); }
json::Value reply_json_string(Esito<std::string> esito) { return reply_scalar(std::move(esito)); }
json::Value reply_json_opt_string(Esito<std::optional<std::string>> esito) { return reply_optional(std::move(esito)); }
json::Value reply_json_u32(Esito<std::uint32_t> esito) {
  // Widened explicitly because data holds both signed and unsigned 64-bit numbers, and a 32-bit
  // value is exactly neither.
  return reply_with(std::move(esito), [](json::Value& v, std::uint32_t n) { v.data = std::uint64_t{n}; });
}
json::Value reply_json_u64(Esito<std::uint64_t> esito) { return reply_scalar(std::move(esito)); }
json::Value reply_json_opt_u32(Esito<std::optional<std::uint32_t>> esito) {
  return reply_with(std::move(esito), [](json::Value& v, std::optional<std::uint32_t> n) {
    if (n) v.data = std::uint64_t{*n};
  });
}
json::Value reply_json_opt_u64(Esito<std::optional<std::uint64_t>> esito) { return reply_optional(std::move(esito)); }
json::Value reply_json_text_list(Esito<std::vector<std::string>> esito) {
  return reply_with(std::move(esito), [](json::Value& v, std::vector<std::string> testi) { v = texts_value(testi); });
}

}  // namespace qv::varco
