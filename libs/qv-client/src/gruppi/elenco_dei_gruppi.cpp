/*
 * Turns the stored group records into what callers show: a list, a name, a copy without link data,
 * members under locally known names, an unread count. Functions given a `store::Store&` rely on
 * the caller holding the store mutex, while those given an `Engine&` are for callers that do not
 * hold it. A record that does not parse is treated as absent by the list and the name lookup, but
 * a failing store read there is returned as an error.
 */
#include "gruppi/elenco_dei_gruppi.hpp"

#include <map>
#include <optional>
#include <utility>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/contatti/contatti.hpp"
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
    // The timer has its own store entry and replaces whatever `termine` the record parsed to.
    // Failing to read it fails the whole list, unlike an unparsable record, which is only left
    // out.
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

std::expected<protocol::GroupInfo, ClientError> group_info_with_member_names(store::Store& store,
                                                                            protocol::GroupInfo group) {
  // By address text; none where the leaf's own name stands.
  std::map<std::string, std::optional<std::string>, std::less<>> names;
  // Without a loadable identity no entry is seeded, and our own leaves go through the contact
  // lookup like the others.
  if (auto own = store::identity_load(store)) {
    auto profilo = store::load_profilo(store);
    if (!profilo) return std::unexpected(client_error_from_store(profilo.error()));
    names.emplace(protocol::address_to_text(own->address), std::move(profilo->nome_mostrato));
  }
  for (auto& m : group.members) {
    const auto address = protocol::address_to_text(m.address);
    // Misses are kept too, as an empty optional: an address with three leaves costs one contact
    // read even when it is no contact.
    auto known = names.find(address);
    if (known == names.end()) {
      auto contact = store::get_contact(store, m.address);
      if (!contact) return std::unexpected(client_error_from_store(contact.error()));
      std::optional<std::string> name;
      // The nickname wins over the contact's shown name; with neither, the leaf keeps its own
      // `display`.
      if (*contact) name = (*contact)->soprannome ? (*contact)->soprannome : (*contact)->nome_mostrato;
      known = names.emplace(address, std::move(name)).first;
    }
    if (known->second) m.display = known->second;
  }
  return group;
}

// A record that cannot be loaded also gives false, so false alone does not prove membership.
bool group_left_here(Engine& engine, std::string_view group_id) {
  auto record = load_group_info_locked(engine, group_id);
  return record && (record->sfrattato || record->uscito_altrove);
}

std::expected<std::uint64_t, ClientError> group_unread_count(Engine& engine, std::string_view group_id) {
  auto record = load_group_info_locked(engine, group_id);
  if (!record) return std::unexpected(record.error());
  // The lock is taken after the record is loaded, so the read mark and the count come from two
  // separate steps.
  auto store = engine.store.lock();
  auto count = store::group_unread_count(*store, group_id, static_cast<std::int64_t>(record->letto_fino_ms),
                                         kNonLettiGuardati);
  if (!count) return std::unexpected(client_error_from_store(count.error()));
  return *count;
}

}  // namespace qv::client::gruppi
