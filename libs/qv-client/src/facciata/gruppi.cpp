/*
 * Runs group commands for callers that hold a Client and returns records made ready for display.
 * Commands such as rename and invite go through guarded_entry, which checks for suspension, then
 * the arguments, then blocks on the group coroutine; the resulting record passes through for_view,
 * which strips the link and adds member names. The reads groups and group take the store lock and
 * do the same two steps themselves. Whether a link is active is asked separately, through
 * group_link_active.
 */
#include "qv/client/facciata/gruppi.hpp"

#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {

using Vista = std::expected<protocol::GroupInfo, ClientError>;

// Takes the store lock itself, after the command passed as its argument has ended, so a caller
// must not already hold it. An error passes through untouched.
Vista for_view(Engine& engine, Vista record) {
  if (!record) return record;
  auto store = engine.store.lock();
  return gruppi::group_info_with_member_names(*store, gruppi::group_info_strip_link(std::move(*record)));
}

// Shared by both ways of making a group; the flag is false for an ordinary group and true for a
// moved one. The lambdas can capture by reference because guarded_entry blocks until the body is
// done.
Vista made_group(Client& client, std::string name, bool aggiungono_solo_amministratori) {
  return for_view(engine_of(client), guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(name, {name}); },
      [&](std::string checked) {
        return gruppi::create_group_body(engine_of(client), std::move(checked), aggiungono_solo_amministratori);
      }));
}

}  // namespace

std::expected<protocol::GroupInfo, ClientError> create_group_blocking(Client& client, std::string name) {
  return made_group(client, std::move(name), false);
}

std::expected<protocol::GroupInfo, ClientError> create_moved_group(Client& client, std::string name,
                                                             std::optional<std::uint32_t> dichiarati) {
  // The group has to exist first, since the second step needs its id. That step returns a new
  // record, which therefore goes through for_view again.
  auto made = made_group(client, std::move(name), true);
  if (!made) return made;
  auto& engine = engine_of(client);
  return for_view(engine, gruppi::set_group_spostamento(engine, made->id, dichiarati, facciata::adesso_ms(engine)));
}

std::expected<protocol::GroupInfo, ClientError> rename_group_blocking(Client& client, std::string_view group_id,
                                                            std::string name) {
  // The check only reads name, and it runs before the body moves it out.
  return for_view(engine_of(client), guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {name}); },
      [&](std::string id) { return gruppi::rename_group(engine_of(client), std::move(id), std::move(name)); }));
}

std::expected<protocol::GroupInfo, ClientError> invite_to_group_blocking(Client& client, std::string_view group_id,
                                                               std::vector<std::string> usernames) {
  return for_view(engine_of(client), guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {}); },
      [&](std::string id) { return gruppi::invite_to_group_body(engine_of(client), std::move(id), std::move(usernames)); }));
}

std::expected<protocol::GroupInfo, ClientError> remove_from_group_blocking(Client& client, std::string_view group_id,
                                                                   std::vector<protocol::MemberRef> members) {
  return for_view(engine_of(client), guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {}); },
      [&](std::string id) {
        return gruppi::remove_from_group_body(engine_of(client), std::move(id), std::move(members));
      }));
}

std::expected<protocol::GroupInfo, ClientError> set_group_niente_schermate(Client& client, std::string_view group_id,
                                                                          bool attivo) {
  return for_view(engine_of(client), guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {}); },
      [&](std::string id) { return gruppi::set_group_niente_schermate_command(engine_of(client), std::move(id), attivo); }));
}

std::expected<protocol::GroupInfo, ClientError> rimetti_dentro_blocking(Client& client, std::string_view group_id,
                                                              std::string etichetta) {
  // Goes to the runtime without guarded_entry, so the id reaches the body as the caller gave it.
  return for_view(engine_of(client), esecuzione::block_on(client.runtime(),
                                       gruppi::put_member_back_body(engine_of(client), std::string(group_id), std::move(etichetta))));
}

std::expected<void, ClientError> leave_group_blocking(Client& client, std::string_view group_id) {
  return esecuzione::block_on(client.runtime(), gruppi::leave_group(engine_of(client), std::string(group_id)));
}

std::expected<bool, ClientError> group_link_active(Client& client, std::string_view group_id) {
  auto& engine = engine_of(client);
  const auto now = facciata::adesso_ms(engine);
  auto list = gruppi::groups_list_locked(engine);
  if (!list) return std::unexpected(list.error());
  for (const auto& g : *list) {
    if (g.id != group_id) continue;
    // A link without an expiry counts as active. The expiry is exclusive: with 1000 stored, 999 is
    // active and 1000 is not.
    return g.link_token.has_value() && (!g.link_scade_ms || now < *g.link_scade_ms);
  }
  // An unknown group gives false, not an error.
  return false;
}

std::expected<std::uint64_t, ClientError> group_unread_count(Client& client, std::string_view group_id) {
  return gruppi::group_unread_count(engine_of(client), group_id);
}

std::expected<std::uint64_t, ClientError> publish_group_key_packages(Client& client, std::uint32_t n) {
  // There is nothing to check, but guarded_entry takes its body's argument from the check, so the
  // count is passed through it.
  return guarded_entry(
      client, [&]() -> std::expected<std::uint32_t, ClientError> { return n; },
      [&](std::uint32_t conto) { return gruppi::publish_key_packages_body(engine_of(client), conto); });
}

std::expected<std::vector<protocol::GroupInfo>, ClientError> groups(Client& client) {
  auto store = engine_of(client).store.lock();
  auto list = gruppi::groups_list(*store);
  if (!list) return std::unexpected(list.error());
  for (auto& g : *list) {
    // for_view would take the store lock again, so its two steps are repeated here under the lock
    // already held.
    auto shown = gruppi::group_info_with_member_names(*store, gruppi::group_info_strip_link(std::move(g)));
    // One group that fails ends the whole listing with its error.
    if (!shown) return std::unexpected(shown.error());
    g = std::move(*shown);
  }
  return list;
}

std::expected<std::optional<protocol::GroupInfo>, ClientError> group(Client& client, std::string_view group_id) {
  auto store = engine_of(client).store.lock();
  QV_TRY(auto text, facciata::mappato(store::group_get(*store, group_id)));
  if (!text) return std::nullopt;
  auto record = protocol::parse_group_info(as_bytes(*text));
  // A record that does not parse is answered like a missing group: nullopt, not an error.
  if (!record) return std::nullopt;
  // The timer is read from the store separately and replaces whatever the parsed record carried.
  QV_TRY(record->termine, facciata::mappato(store::group_timer_get(*store, group_id)));
  QV_TRY(auto shown, gruppi::group_info_with_member_names(*store, gruppi::group_info_strip_link(std::move(*record))));
  return shown;
}

}  // namespace qv::client
