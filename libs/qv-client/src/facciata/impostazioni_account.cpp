/*
 * Reads and writes account settings kept in the store, along with a per-peer screenshot setting.
 * Each operation is a single store entry, and store errors are turned into client errors, except
 * in the permission readers, which answer with a default instead.
 */
#include "qv/client/facciata/impostazioni_account.hpp"

#include "qv/client/client.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/account/staccato.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {

ChiPuo chi_puo(Client& client, std::string_view key) {
  auto value = store_entry(engine_of(client), [key](store::Store& s) { return store::meta_get(s, key); });
  // A failed read, a missing value and an empty one all fall back to Conosciuti, so front() below
  // is reached only with at least one byte.
  if (!value || !*value || (*value)->empty()) return ChiPuo::Conosciuti;
  // Only the first byte counts: 0 is Nessuno, 2 is Chiunque, and 1 or 7 alike read as Conosciuti.
  switch ((*value)->front()) {
    case 0: return ChiPuo::Nessuno;
    case 2: return ChiPuo::Chiunque;
    default: return ChiPuo::Conosciuti;
  }
}

}  // namespace

ChiPuo chi_puo_chiamarmi(Client& client) { return chi_puo(client, kMetaChiPuoChiamarmi); }
ChiPuo chi_puo_aggiungermi_ai_gruppi(Client& client) { return chi_puo(client, kMetaChiPuoAggiungermi); }

std::expected<void, ClientError> chi_puo_aggiungermi_ai_gruppi_set(Client& client, ChiPuo value) {
  // The enumerator's number is what gets stored, and chi_puo reads it back by number, so
  // renumbering ChiPuo would change the meaning of saved settings.
  const std::uint8_t byte = static_cast<std::uint8_t>(value);
  return client_result(store_entry(engine_of(client), [byte](store::Store& s) {
    return store::meta_put(s, kMetaChiPuoAggiungermi, ByteView(&byte, 1));
  }));
}

std::expected<store::NienteSchermate, ClientError> screenshot_ban_state(Client& client, std::string_view peer_canonical) {
  return store_entry(engine_of(client), [&](store::Store& s) -> std::expected<store::NienteSchermate, ClientError> {
    auto peer = parse_address(peer_canonical);
    if (!peer) return std::unexpected(peer.error());
    auto flags = store::niente_schermate_get(s, *peer);
    if (!flags) return std::unexpected(client_error_from_store(flags.error()));
    return *flags;
  });
}

std::expected<void, ClientError> staccato_visto(Client& client) {
  auto deleted = store_entry(engine_of(client), [](store::Store& s) { return store::meta_delete(s, store::kMetaStaccato); });
  if (!deleted) return std::unexpected(errore<Codice::magazzino>(deleted.error()));
  return {};
}

std::expected<std::optional<std::string>, ClientError> liste(Client& client) {
  auto value = store_entry(engine_of(client), [](store::Store& s) { return store::meta_get(s, "liste"); });
  if (!value) return std::unexpected(client_error_from_store(value.error()));
  // Bytes that are not valid UTF-8 are treated as if nothing were stored.
  if (!*value || !regole::is_valid_utf8(**value)) return std::nullopt;
  return std::string(as_text(**value));
}

std::expected<void, ClientError> liste_set(Client& client, std::optional<std::string_view> text) {
  // No text and an empty text stay distinct: the first reaches the store as nullopt, the second as
  // a view of zero bytes.
  std::optional<ByteView> bytes;
  if (text) bytes = as_bytes(*text);
  return client_result(store_entry(engine_of(client), [bytes](store::Store& s) { return store::liste_put(s, bytes); }));
}

}  // namespace qv::client
