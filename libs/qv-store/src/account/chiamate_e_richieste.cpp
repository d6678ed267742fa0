/*
 * Keeps small records about calls and requests in meta: the group call entered, a call proposal
 * set aside, the pending group and room requests, and who may add the user to groups. The first
 * two are JSON under one fixed key, so a new one takes the place of the last. Requests have a key
 * built from the group id or from the request's text, and their values are plain text. Damaged
 * JSON is returned as an error, whereas a group request that does not read is treated as absent.
 */
#include "qv/store/account/chiamate_e_richieste.hpp"

#include "base/decimale.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kChiamataEntrata = "chiamata_di_gruppo_entrata_v1";
constexpr std::string_view kProposta = "proposta_di_chiamata";

template <typename T>
Result<void> put_record(Store& store, std::string_view key, const T& record) {
  return meta_put(store, key, as_bytes(protocol::json::to_json(record)));
}

// Missing and unreadable are kept apart: none for the first, a serialization error carrying the
// parser's text for the second.
template <typename T>
Result<std::optional<T>> get_record(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value) return std::optional<T>{};
  std::string text(value->begin(), value->end());
  auto record = protocol::json::from_json<T>(text);
  if (!record) return std::unexpected(StoreError::serialization(record.error().text()));
  return std::optional<T>(std::move(*record));
}

// The value as text; one that is not UTF-8 reads as empty.
Result<std::optional<std::string>> meta_text(Store& store, std::string_view key) {
  QV_TRY(auto value, meta_get(store, key));
  if (!value) return std::optional<std::string>{};
  std::string text(value->begin(), value->end());
  if (!protocol::is_utf8(text)) text.clear();
  return std::optional<std::string>(std::move(text));
}

// The request's own text is part of the key, so the value needs to hold only the number.
std::string richiesta_aula_key(std::string_view text) { return "richiesta_aula:" + std::string(text); }

}  // namespace

Result<void> chiamata_di_gruppo_entrata_put(Store& store, const ChiamataDiGruppoEntrata& entry) {
  return put_record(store, kChiamataEntrata, entry);
}

Result<std::optional<ChiamataDiGruppoEntrata>> chiamata_di_gruppo_entrata_get(Store& store) {
  return get_record<ChiamataDiGruppoEntrata>(store, kChiamataEntrata);
}

// Clears the entry only if it is still about this call, so that the late end of one call does not
// erase the entry of the next. The entry has to be read for that, and one that does not parse
// makes this fail.
Result<void> chiamata_di_gruppo_entrata_clear(Store& store, std::string_view call_id) {
  QV_TRY(auto entry, chiamata_di_gruppo_entrata_get(store));
  if (!entry || entry->call_id != call_id) return {};
  return meta_delete(store, kChiamataEntrata);
}

Result<void> proposta_di_chiamata_put(Store& store, const PropostaMessaDaParte& proposal) {
  return put_record(store, kProposta, proposal);
}

Result<std::optional<PropostaMessaDaParte>> proposta_di_chiamata_get(Store& store) {
  return get_record<PropostaMessaDaParte>(store, kProposta);
}

// Deletes without reading, so it also removes a proposal that no longer parses.
Result<void> proposta_di_chiamata_delete(Store& store) { return meta_delete(store, kProposta); }

std::string richiesta_gruppo_key(std::string_view group_id) { return "richiesta_gruppo:" + std::string(group_id); }

// The number comes first because it cannot contain a newline, while the text may: 12 and a text of
// two lines give three lines, the first being "12".
Result<void> richiesta_gruppo_put(Store& store, std::string_view group_id, std::string_view text, std::uint64_t number) {
  return meta_put(store, richiesta_gruppo_key(group_id), as_bytes(fmt::format("{}\n{}", number, text)));
}

Result<std::optional<std::pair<std::uint64_t, std::string>>> richiesta_gruppo_get(Store& store,
                                                                                   std::string_view group_id) {
  using Out = std::optional<std::pair<std::uint64_t, std::string>>;
  QV_TRY(auto text, meta_text(store, richiesta_gruppo_key(group_id)));
  if (!text) return Out{};
  // Splits at the first newline and takes the rest whole, so newlines inside the text come back
  // unchanged. A value without a newline, or whose first line is not a number, reads as none.
  auto newline = text->find('\n');
  if (newline == std::string::npos) return Out{};
  auto number = parse_decimal<std::uint64_t>(std::string_view(*text).substr(0, newline));
  if (!number) return Out{};
  return Out(std::pair(*number, text->substr(newline + 1)));
}

Result<void> richiesta_gruppo_delete(Store& store, std::string_view group_id) {
  return meta_delete(store, richiesta_gruppo_key(group_id));
}

// The whole value is the number; one that does not parse gives the same none as a missing request.
Result<std::optional<std::uint64_t>> richiesta_aula_get(Store& store, std::string_view text) {
  QV_TRY(auto value, meta_text(store, richiesta_aula_key(text)));
  if (!value) return std::optional<std::uint64_t>{};
  return parse_decimal<std::uint64_t>(*value);
}

Result<void> richiesta_aula_delete(Store& store, std::string_view text) {
  return meta_delete(store, richiesta_aula_key(text));
}

// One byte holds the choice. A missing or empty value gives the setting of a new account;
// otherwise the first byte is returned as stored.
Result<std::uint8_t> chi_puo_aggiungermi_ai_gruppi_get(Store& store) {
  QV_TRY(auto value, meta_get(store, "chi_puo_aggiungermi_ai_gruppi"));
  if (!value || value->empty()) return protocol::kChiPuoDiUnAccountNuovo;
  return value->front();
}

}  // namespace qv::store
