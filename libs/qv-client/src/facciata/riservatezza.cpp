/*
 * Keeps the local privacy settings and answers whether contact with a peer has to go through the
 * server. Each entry point except the name-based ban on screenshots reaches the store through
 * store_entry, and facciata::mappato turns store errors into ClientError. Changes that touch
 * several rows run in one write transaction. A switch that really changed is then announced by a
 * background task, so the caller gets its answer before that announcement ends.
 */
#include "qv/client/facciata/riservatezza.hpp"

#include <memory>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/invio.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/client/comune.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// A generation that lies too far ahead of the clock is not followed.
std::uint64_t next_generation(std::uint64_t stored, std::uint64_t now_ms) {
  // The comparison comes first because the subtraction is unsigned and would wrap for a stored
  // value behind the clock. A value exactly kLimiteGenerazioneMs ahead is still followed; one more
  // falls back to the clock.
  if (stored > now_ms && stored - now_ms > kLimiteGenerazioneMs) return now_ms;
  // The result is at least stored + 1 and at least the clock: stored 5000 at clock 4000 gives
  // 5001, stored 3000 gives 4000. UINT64_MAX stays put, since adding one would wrap to 0.
  return std::max(stored == UINT64_MAX ? stored : stored + 1, now_ms);
}

// True when the setting changed.
store::Result<bool> record_passa_dal_server(Contatti& contatti, store::Store& store, bool on, std::uint64_t now_ms) {
  return store::in_write_transaction(store, [&](store::Store& s) -> store::Result<bool> {
    QV_TRY(auto stored, store::get_passa_dal_server(s));
    // Repeating the stored value changes nothing, with one exception: switching on at generation 0
    // goes through, so that the row leaves with a generation of at least 1.
    if (on == stored.acceso && !(on && stored.generazione == 0)) return false;
    const std::uint64_t generazione = next_generation(stored.generazione, now_ms);
    QV_TRY_VOID(contatti.write_passa_dal_server(s, {generazione, on}));
    // Recorded in the same transaction as the setting and with the same generation, so neither is
    // committed without the other.
    QV_TRY_VOID(store::set_passa_dal_server_da_dire(s, generazione));
    return true;
  });
}

// The shared_ptr is taken by value: the coroutine outlives the call that spawned it and must keep
// the engine alive. That caller has already returned, so a failure can only be logged.
boost::asio::awaitable<void> announce_passa_dal_server_task(std::shared_ptr<Engine> engine) {
  if (auto told = co_await announce_passa_dal_server(*engine); !told) {
    facciata::annota(esecuzione::Livello::Info, "passa dal server non detto ai miei dispositivi",
                       {{"errore", error_text(told.error())}});
  }
}

// Deletes the checkpoint, clears the alarms and takes the verified mark off the contacts that had
// it, all or nothing. The result counts the marks removed: five contacts with two verified give 2.
store::Result<std::uint64_t> restart_kt_from_log(store::Store& store) {
  return store::in_write_transaction(store, [](store::Store& s) -> store::Result<std::uint64_t> {
    QV_TRY(auto checkpoint, s.connection().prepare("DELETE FROM kt_checkpoint WHERE id = 1"));
    QV_TRY_VOID(checkpoint.run());
    QV_TRY_VOID(store::kt_alarms_clear(s));
    QV_TRY(auto contacts, store::list_contacts(s));
    std::uint64_t cleared = 0;
    for (const auto& c : contacts) {
      if (!c.verified) continue;
      QV_TRY_VOID(store::set_contact_verified(s, c.address, false));
      ++cleared;
    }
    return cleared;
  });
}

}  // namespace

std::expected<void, ClientError> set_niente_schermate(Client& client, std::string_view peer_username, bool attivo) {
  auto username = facciata::nome_normalizzato(peer_username);
  if (!username) return std::unexpected(username.error());
  return esecuzione::block_on(client.runtime(), set_screenshot_ban(engine_of(client), std::move(*username), attivo));
}

std::expected<void, ClientError> write_passa_dal_server(Client& client, bool on) {
  Engine& engine = engine_of(client);
  const std::uint64_t now = facciata::adesso_ms(engine);
  auto changed = store_entry(engine, [&](store::Store& store) {
    return facciata::mappato(record_passa_dal_server(engine.contatti, store, on, now));
  });
  if (!changed) return std::unexpected(changed.error());
  // Spawned only after the store work succeeded and only for a real change; success here says
  // nothing about the announcement.
  if (*changed) esecuzione::spawn_task(client.runtime().executor(), announce_passa_dal_server_task(shared_engine_of(client)));
  return {};
}

std::expected<bool, ClientError> read_passa_dal_server(Client& client) {
  return store_entry(engine_of(client),
                     [](store::Store& store) { return facciata::mappato(store::passa_dal_server_is_on(store)); });
}

// An address that does not parse and a store that cannot be read both count as not live.
bool is_live_contact(Client& client, std::string_view peer) {
  auto address = parse_address(peer);
  if (!address) return false;
  auto answer = store_entry(engine_of(client), [&](store::Store& store) { return live_contact_in_store(store, *address); });
  return answer.value_or(false);
}

// False needs both a setting read as off and a live peer. An unreadable setting, a setting that is
// on, or a peer that is not live gives true.
bool relay_only_for_peer(Client& client, std::string_view peer) {
  const bool peer_live = is_live_contact(client, peer);
  auto on = read_passa_dal_server(client);
  if (!on) return true;
  return *on || !peer_live;
}

std::expected<void, ClientError> set_chi_puo_chiamarmi(Client& client, ChiPuo chi) {
  // Kept in a named local because the ByteView below only points at it.
  const auto byte = static_cast<std::uint8_t>(chi);
  return store_entry(engine_of(client), [&](store::Store& store) {
    return facciata::mappato(store::meta_put(store, "chi_puo_chiamarmi", ByteView(&byte, 1)));
  });
}

std::expected<std::uint64_t, ClientError> riparti_dal_registro(Client& client) {
  return store_entry(engine_of(client), [](store::Store& store) { return facciata::mappato(restart_kt_from_log(store)); });
}

std::expected<void, ClientError> dimentica_proposta_di_chiamata(Client& client) {
  return store_entry(engine_of(client),
                     [](store::Store& store) { return facciata::mappato(store::proposta_di_chiamata_delete(store)); });
}

}  // namespace qv::client
