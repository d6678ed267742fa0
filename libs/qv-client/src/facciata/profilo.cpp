/*
 * Reads and changes the account's shown name, the soprannome given to a contact, and the
 * description of this device. Input is checked before the store is entered, and store results pass
 * through facciata::mappato to become client results. When the shown name or the device
 * description really changed, a task is started once the store work has succeeded, to tell others.
 */
#include "qv/client/facciata/profilo.hpp"

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/dispositivi.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// Cuts ASCII blanks from both ends and returns a view into the same text, valid only as long as
// that text. In "  Ada \n" the first kept index is 2 and the last is 4, so the length is 4 - 2 + 1
// = 3. Text made only of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The new profile, and whether the name changed.
store::Result<std::pair<protocol::Profilo, bool>> rename(store::Store& store, std::string_view nome) {
  // One write transaction covers the comparison, the new name and the note that it must be
  // announced, so a name cannot be saved without its pending announcement.
  return store::in_write_transaction(store, [&](store::Store& s) -> store::Result<std::pair<protocol::Profilo, bool>> {
    QV_TRY(auto old, store::load_profilo(s));
    QV_TRY(auto updated, store::set_nome_mostrato(s, nome));
    // The cut flag counts too: a longer name may be cut to the same text as before and still
    // differ in nome_tagliato.
    const bool changed = updated.nome_mostrato != old.nome_mostrato || updated.nome_tagliato != old.nome_tagliato;
    if (changed) {
      // The note holds the profile version as eight big-endian bytes; version 3 is seven zero
      // bytes followed by 3.
      QV_TRY_VOID(store::meta_put(s, kNomeDaAnnunciare, ByteWriter{}.u64_be(updated.versione).finish()));
    }
    return std::pair(std::move(updated), changed);
  });
}

// Runs detached, so it owns a share of the engine for its whole duration, and a failure is logged
// because nobody awaits the result.
boost::asio::awaitable<void> tell_siblings_model(std::shared_ptr<Engine> engine) {
  if (auto synced = co_await sync_own_devices(*engine); !synced) {
    dispositivi::annota.con_errore(esecuzione::Livello::Avviso, "modello non detto ai fratelli", synced.error());
  }
}

std::int64_t now_of(Engine& engine) {
  // Capped before the cast, since a clock value above INT64_MAX would otherwise turn negative.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(facciata::adesso_ms(engine), INT64_MAX));
}

}  // namespace

std::expected<std::optional<std::string>, ClientError> own_profile(Client& client) {
  return store_entry(engine_of(client), [](store::Store& store) -> std::expected<std::optional<std::string>, ClientError> {
    auto profilo = facciata::mappato(store::load_profilo(store));
    if (!profilo) return std::unexpected(profilo.error());
    // An account that has not set a name yields an empty optional, not an error.
    return profilo->nome_mostrato;
  });
}

std::expected<std::string, ClientError> imposta_nome_mostrato(Client& client, std::string_view nome) {
  if (auto readable = check_utf8(nome); !readable) return std::unexpected(readable.error());
  // The cleaned form serves only to judge the name: one with nothing visible left is empty, and a
  // reserved username is refused even when invisible characters disguise it.
  auto cleaned = regole::clean_visible_text(nome);
  if (!cleaned) return std::unexpected(errore<Codice::nome_vuoto>());
  if (protocol::is_reserved_username(*cleaned)) return std::unexpected(errore<Codice::nome_travestito>(trimmed(nome)));
  // The name goes whole to the store, which cuts it and keeps whether it did.
  auto profilo = store_entry(engine_of(client), [&](store::Store& store) { return facciata::mappato(rename(store, nome)); });
  if (!profilo) return std::unexpected(profilo.error());
  // Setting the same name again starts no announcement. The returned text is the one the store
  // kept, which may be shorter than the one given.
  if (profilo->second) name_announcement_task(engine_of(client));
  return profilo->first.nome_mostrato.value_or("");
}

std::expected<void, ClientError> imposta_soprannome(Client& client, std::string_view peer, std::string_view nome) {
  if (auto readable = check_utf8(nome); !readable) return readable;
  auto address = protocol::parse_address(peer);
  if (!address) return std::unexpected(errore<Codice::contatto_sconosciuto>(peer));
  std::optional<std::string> soprannome;
  // A blank name leaves soprannome empty, and that empty optional is what reaches the store.
  if (auto kept = trimmed(nome); !kept.empty()) soprannome = std::string(kept);
  Engine& engine = engine_of(client);
  auto found = store_entry(engine, [&](store::Store& store) {
    return facciata::mappato(store::contact_set_soprannome(store, *address, soprannome, now_of(engine)));
  });
  if (!found) return std::unexpected(found.error());
  // The store call can succeed without finding the contact; that false becomes
  // contatto_sconosciuto, the same error as an unparsable address.
  if (!*found) return std::unexpected(errore<Codice::contatto_sconosciuto>(peer));
  return {};
}

std::expected<void, ClientError> nome_cambiato_visto(Client& client, std::string_view peer) {
  auto address = protocol::parse_address(peer);
  if (!address) return std::unexpected(errore<Codice::contatto_sconosciuto>(peer));
  Engine& engine = engine_of(client);
  auto seen = store_entry(engine, [&](store::Store& store) {
    return facciata::mappato(store::mark_name_change_seen(store, *address, now_of(engine)));
  });
  if (!seen) return std::unexpected(seen.error());
  return {};
}

std::expected<std::string, ClientError> set_questo_dispositivo(Client& client, std::string_view tipo,
                                                               std::string_view modello) {
  auto info = protocol::questo_dispositivo_info(tipo, modello);
  auto changed = store_entry(engine_of(client), [&](store::Store& store) {
    return facciata::mappato(store::questo_dispositivo_put(store, info));
  });
  if (!changed) return std::unexpected(changed.error());
  // The siblings are told only if the stored description changed and an own identity can be
  // loaded.
  if (*changed && load_own_identity(engine_of(client))) {
    // The runtime is copied out under its lock, which is released at the end of this initializer,
    // before the task is spawned. With no runtime, the new description stays saved and no task
    // starts.
    if (const auto runtime = *engine_of(client).runtime.lock()) {
      esecuzione::spawn_task(*runtime, tell_siblings_model(shared_engine_of(client)));
    }
  }
  return info.modello;
}

}  // namespace qv::client
