#include "qv/client/gruppi/elenco_dei_gruppi.hpp"

#include <utility>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"

namespace qv::client::gruppi {

std::expected<std::vector<protocol::GroupInfo>, ClientError> groups_list(store::Store& store) {
  auto rows = store::groups_by_update(store);
  if (!rows) return std::unexpected(client_error_from_store(rows.error()));
  std::vector<protocol::GroupInfo> out;
  for (const auto& [group_id, text] : *rows) {
    auto group = protocol::parse_group_info(as_bytes(text));
    if (!group) continue;
    auto timer = store::group_timer_get(store, group_id);
    if (!timer) return std::unexpected(client_error_from_store(timer.error()));
    group->termine = *timer;
    out.push_back(std::move(*group));
  }
  return out;
}

std::expected<std::vector<protocol::GroupInfo>, ClientError> groups_list_locked(Engine& engine) {
  auto store = engine.store.lock();
  return groups_list(*store);
}

std::expected<std::string, ClientError> group_name_or_default(store::Store& store, std::string_view group_id) {
  auto row = store::group_get(store, group_id);
  if (!row) return std::unexpected(client_error_from_store(row.error()));
  if (!*row) return std::string("gruppo");
  auto group = protocol::parse_group_info(as_bytes(**row));
  if (!group) return std::string("gruppo");
  return std::move(group->name);
}

std::expected<std::string, ClientError> group_name_or_default_locked(Engine& engine, std::string_view group_id) {
  auto store = engine.store.lock();
  return group_name_or_default(*store, group_id);
}

protocol::GroupInfo group_info_strip_link(protocol::GroupInfo group) {
  group.link_token.reset();
  group.link_gettone_chiuso.reset();
  group.link_ingressi.clear();
  group.link_rimandate.clear();
  group.link_avvisati.clear();
  return group;
}

bool group_left_here(Engine& engine, std::string_view group_id) {
  auto record = load_group_info_locked(engine, group_id);
  return record && (record->sfrattato || record->uscito_altrove);
}

std::expected<std::uint64_t, ClientError> group_unread_count(Engine& engine, std::string_view group_id) {
  auto record = load_group_info_locked(engine, group_id);
  if (!record) return std::unexpected(record.error());
  auto store = engine.store.lock();
  auto count = store::group_unread_count(*store, group_id, static_cast<std::int64_t>(record->letto_fino_ms),
                                         kNonLettiGuardati);
  if (!count) return std::unexpected(client_error_from_store(count.error()));
  return *count;
}

}  // namespace qv::client::gruppi
