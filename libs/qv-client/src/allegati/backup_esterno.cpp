/*
 * Loads and saves the external backup record as JSON under one key of the store, and stamps it by
 * reading it, changing the stamps and writing it back whole.
 */
#include "allegati/backup_esterno.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/store/base/meta_json.hpp"

namespace qv::client {

std::expected<Locale, ClientError> read_backup_esterno(store::Store& store) {
  auto locale = store::meta_get_json<Locale>(store, kBackupEsterno);
  if (!locale) return std::unexpected(client_error_from_store(locale.error()));
  return locale->value_or(Locale{});
}

std::expected<void, ClientError> write_backup_esterno(store::Store& store, const Locale& locale) {
  if (auto scritto = store::meta_put_json(store, kBackupEsterno, locale); !scritto) {
    return std::unexpected(client_error_from_store(scritto.error()));
  }
  return {};
}

std::expected<void, ClientError> stamp_backup_esterno(store::Store& store, std::uint64_t t_ms) {
  auto locale = read_backup_esterno(store);
  if (!locale) return std::unexpected(std::move(locale).error());
  locale->testi_subito_dal_ms = t_ms;
  // With acceso false and t_ms 5000, testi_subito_dal_ms becomes 5000 and subito_dal_ms keeps its
  // value.
  if (locale->acceso) locale->subito_dal_ms = t_ms;
  return write_backup_esterno(store, *locale);
}

}  // namespace qv::client
