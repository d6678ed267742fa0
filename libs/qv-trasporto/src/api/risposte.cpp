/*
 * Interprets the text of API replies. A refused request becomes an ErroreApi, chosen by the
 * "codice" member of the JSON body when it is a known one and otherwise built from the status and
 * a message. The same member tells retryable_reply whether a 503 is worth repeating, which is what
 * api_request asks after each reply. Bodies that are not JSON are accepted everywhere here and
 * simply carry no code.
 */
#include "qv/trasporto/api/risposte.hpp"

#include <array>
#include <utility>

#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::trasporto {

namespace {

namespace json = protocol::json;

// Gives null for a value that is not an object, a missing key or a member that is not a string.
// The first member with the key decides, and the pointer is good only while the parsed value
// lives.
const std::string* string_member(const json::Value& value, std::string_view key) {
  const auto* object = value.get_if<json::Value::Object>();
  if (!object) return nullptr;
  for (const auto& m : *object) {
    if (m.key == key) return m.value.get_if<std::string>();
  }
  return nullptr;
}

constexpr std::array<std::pair<std::string_view, ErroreApi::Kind>, 7> kCodiciDelServizio{{
    {"server_senza_spazio", ErroreApi::Kind::ServerSenzaSpazio},
    {"attivazione_scaduta", ErroreApi::Kind::CollegamentoScaduto},
    {"destinatario_sospeso", ErroreApi::Kind::DestinatarioSospeso},
    {"dispositivo_superato", ErroreApi::Kind::DispositivoSuperato},
    {"collegamento_occupato", ErroreApi::Kind::CollegamentoOccupato},
    {"troppi_allegati_aperti", ErroreApi::Kind::TroppiAllegatiAperti},
    {"quota_allegati_esaurita", ErroreApi::Kind::QuotaAllegatiEsaurita},
}};

}  // namespace

std::string reply_text(const NativeResponse& reply) { return protocol::utf8_lossy(reply.body); }

// A known code wins over everything else and drops both status and message. With "codice" set to
// "server_senza_spazio" the result is ServerSenzaSpazio whatever the status; with an unknown code
// it is a server error with the status and the "error" text, or the whole body when there is no
// such text.
ErroreApi api_error_from_reply(std::uint16_t status, std::string_view testo) {
  std::string messaggio(testo);
  if (auto value = json::parse_value(testo)) {
    if (const auto* error = string_member(*value, "error")) messaggio = *error;
    if (const auto* codice = string_member(*value, "codice")) {
      for (const auto& [testo_codice, kind] : kCodiciDelServizio) {
        if (*codice == testo_codice) return ErroreApi{kind};
      }
    }
  }
  return ErroreApi::server(status, std::move(messaggio));
}

bool retryable_reply(std::uint16_t status, std::string_view testo) {
  if (status == 502 || status == 504) return true;
  // 502 and 504 are repeated without looking at the body, but a 503 must name one of two codes, so
  // a 503 with plain text is final.
  if (status != 503) return false;
  auto value = json::parse_value(testo);
  if (!value) return false;
  const auto* codice = string_member(*value, "codice");
  return codice && (*codice == "non_attivo" || *codice == "esito_incerto");
}

bool probe_says_attivo(std::string_view testo) {
  auto value = json::parse_value(testo);
  if (!value) return false;
  const auto* object = value->get_if<json::Value::Object>();
  if (!object) return false;
  for (const auto& m : *object) {
    if (m.key == "attivo") {
      const auto* b = m.value.get_if<bool>();
      // Only the JSON boolean counts: the string "true" or the number 1 gives false.
      return b && *b;
    }
  }
  return false;
}

std::expected<json::Value, ErroreApi> read_api_json(EsitoApi esito) {
  return read_reply<json::Value>(std::move(esito), [](std::string_view t) { return json::parse_value(t); });
}

}  // namespace qv::trasporto
