/*
 * Holds the account's first-contact state as one JSON record that is loaded, changed and saved
 * whole. Functions given a Store work under the caller's lock, while change_primo_contatto,
 * outgoing_door_key and others given an Engine take it themselves. A missing record reads as a
 * blank state; an unreadable one does too, once its text has been put aside. The recurring rounds
 * at the end only check that the record can be loaded.
 */
#include "contatti/primo_contatto.hpp"

#include <algorithm>

#include "contatti/messo_da_parte.hpp"
#include "contatti/registro.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

using protocol::primo_contatto::Dato;
using protocol::primo_contatto::SpecieDato;
using protocol::primo_contatto::StatoPrimoContatto;

// Only parses and never touches the store, so it serves a text from an imported copy as well as
// the stored one. Putting an unreadable text aside is left to load_primo_contatto.
std::expected<StatoPrimoContatto, ClientError> parse_primo_contatto(ByteView text) {
  auto stato = protocol::json::from_json<StatoPrimoContatto>(as_text(text));
  if (!stato) {
    return std::unexpected(errore<Codice::backup>("lo stato del primo contatto non si legge: " + stato.error().text()));
  }
  return std::move(*stato);
}

// One lock spans the load, the change and the save; if it were released between them, a save made
// elsewhere in that gap would be overwritten. The callback runs under the lock and cannot report a
// failure: whatever it leaves in the state is saved.
std::expected<void, ClientError> change_primo_contatto(Engine& engine,
                                                      const std::function<void(StatoPrimoContatto&)>& change) {
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) return std::unexpected(stato.error());
  change(*stato);
  return save_primo_contatto(*store, *stato);
}

std::expected<StatoPrimoContatto, ClientError> load_primo_contatto(store::Store& store) {
  auto stored = store::meta_get(store, kMetaPrimoContatto);
  if (!stored) return std::unexpected(client_error_from_store(stored.error()));
  if (!*stored) return StatoPrimoContatto{};
  auto stato = parse_primo_contatto(**stored);
  if (stato) return stato;
  // The copy must succeed before a blank state is handed out, because callers save the whole
  // record and would wipe the old text. Until such a save, each load finds the same text and logs
  // it again, though an equal copy is not rewritten.
  if (auto kept = keep_aside(store, kMetaPrimoContattoIlleggibile, **stored,
                             "primo contatto: stato illeggibile messo da parte", error_text(stato.error()));
      !kept) {
    return std::unexpected(kept.error());
  }
  return StatoPrimoContatto{};
}

std::expected<std::optional<std::string>, ClientError> primo_contatto_for_archive(store::Store& store) {
  auto stored = store::meta_get(store, kMetaPrimoContatto);
  if (!stored) return std::unexpected(client_error_from_store(stored.error()));
  // An unreadable record counts as nothing to archive and does not make the archive fail. A
  // readable one goes in as the exact stored text, not written out anew.
  if (!*stored || !parse_primo_contatto(**stored)) return std::nullopt;
  return std::string(as_text(**stored));
}

std::expected<void, ClientError> save_primo_contatto(store::Store& store, const StatoPrimoContatto& stato) {
  const std::string text = protocol::json::to_json(stato);
  if (auto put = store::meta_put(store, kMetaPrimoContatto, as_bytes(text)); !put) {
    return std::unexpected(client_error_from_store(put.error()));
  }
  return {};
}

std::expected<void, ClientError> primo_contatto_after_sever(store::Store& store) {
  auto stato = load_primo_contatto(store);
  if (!stato) return std::unexpected(stato.error());
  // Without a group door there is nothing to renew, so the record is not written.
  if (!stato->porta_dei_gruppi) return {};
  stato->rinnova_porta_dei_gruppi = true;
  return save_primo_contatto(store, *stato);
}

void primo_contatto_after_sever(Engine& engine) {
  auto store = engine.store.lock();
  // The argument is a Store, so this calls the overload above and not itself.
  if (auto done = primo_contatto_after_sever(*store); !done) {
    contatti::annota(esecuzione::Livello::Avviso, "primo contatto: permessi da togliere non letti",
                 {{"errore", error_text(done.error())}});
  }
}

bool settle_owed_door(StatoPrimoContatto& stato, std::string_view digest) {
  auto& owed = stato.porte_da_ritirare;
  // Searches from the back and removes a single entry, so repeats are settled one call at a time:
  // with a, b, a and the digest a, what remains is a, b.
  const auto it = std::ranges::find(owed.rbegin(), owed.rend(), digest);
  if (it == owed.rend()) return false;
  // The base of a reverse iterator lies one past its element, hence the extra step. For a match at
  // index 2 the base is 3, and after the step it is 2, the entry to erase.
  owed.erase(std::next(it).base());
  return true;
}

// The result points into stato.dati, so it holds only while that state lives and its list is not
// changed. It is null when no permission qualifies.
const Dato* live_personal_permission(const StatoPrimoContatto& stato, std::string_view recipient) {
  const Dato* live = nullptr;
  for (const auto& d : stato.dati) {
    if (d.a != recipient || d.sostituito_ms || d.come.specie == SpecieDato::Gruppo) continue;
    // With equal times the later entry in the list wins.
    if (!live || d.dato_ms >= live->dato_ms) live = &d;
  }
  return live;
}

// Passes even when the stored text does not parse, provided it could be put aside. An error
// therefore means that the store failed to read, or to keep that copy.
std::expected<void, ClientError> primo_contatto_incoming_check(store::Store& store) {
  auto stato = load_primo_contatto(store);
  if (!stato) return std::unexpected(stato.error());
  return {};
}

std::expected<void, ClientError> primo_contatto_group_message_check(store::Store& store) {
  return primo_contatto_incoming_check(store);
}

std::expected<void, ClientError> forget_door_access_keys(Engine& engine, const protocol::IdentityAddress& peer) {
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) return std::unexpected(stato.error());
  const std::string text = protocol::address_to_text(peer);
  // A peer can have an entry for each of its doors, so the loop goes on after a match. The entries
  // themselves stay in the record, and outgoing_door_key keeps returning the same keys.
  for (const auto& u : stato->uscenti) {
    if (u.a != text) continue;
    if (auto forgot = store::peer_access_key_delete_if(*store, peer, u.chiave.chiave); !forgot) {
      return std::unexpected(client_error_from_store(forgot.error()));
    }
  }
  return {};
}

std::expected<Key32, ClientError> outgoing_door_key(Engine& engine, const protocol::IdentityAddress& peer,
                                                    const Key32& door_key) {
  // A door is recorded by the hex SHA-256 of its key, not by the key itself; together with the
  // peer's address it selects the entry.
  const std::string porta = to_hex(crypto::sha256(door_key));
  const std::string a = protocol::address_to_text(peer);
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) return std::unexpected(stato.error());
  for (const auto& u : stato->uscenti) {
    if (u.a == a && u.porta == porta) return u.chiave.chiave;
  }
  Key32 chiave;
  store->random().fill(chiave);
  stato->uscenti.push_back({a, porta, {chiave, to_hex(crypto::sha256(chiave))}});
  // A new key is returned only once it is saved. Otherwise the peer could be shown a key that the
  // next call, finding no entry, would replace with another.
  if (auto saved = save_primo_contatto(*store, *stato); !saved) return std::unexpected(saved.error());
  return chiave;
}

boost::asio::awaitable<std::expected<std::string, ClientError>> lookup_account_through_door(
    std::uint64_t now_ms, Engine& engine, protocol::Invite invite, std::optional<Key32> door_key,
    std::uint8_t verification_mode) {
  // With no door key this is a plain lookup, and no first-contact state is read or written.
  if (!door_key) co_return co_await lookup_account(now_ms, engine, std::move(invite), std::nullopt, verification_mode);
  // The store lock is released when this call returns, before the coroutine suspends. The address
  // is read here because the invite is moved away below.
  auto chiave = outgoing_door_key(engine, invite.address, *door_key);
  if (!chiave) co_return std::unexpected(std::move(chiave).error());
  const PortaDellInvito porta{*door_key, *chiave};
  co_return co_await lookup_account(now_ms, engine, std::move(invite), porta, verification_mode);
}

std::expected<StatoPrimoContatto, ClientError> load_primo_contatto_locked(Engine& engine) {
  auto store = engine.store.lock();
  return load_primo_contatto(*store);
}

std::expected<void, ClientError> adopt_imported_primo_contatto(store::Store& store, std::optional<std::string_view> copia,
                                                               std::uint64_t now_ms) {
  if (!copia) return {};
  auto adottato = parse_primo_contatto(as_bytes(*copia));
  // A copy that does not read must not stop the import: it is logged, and the local record stays
  // as it was.
  if (!adottato) {
    contatti::annota(esecuzione::Livello::Avviso, "primo contatto: lo stato nella copia non si legge, si riparte da vuoto",
                 {{"errore", error_text(adottato.error())}});
    return {};
  }
  auto locale = load_primo_contatto(store);
  if (!locale) return std::unexpected(locale.error());
  // A device that already has permissions or doors keeps its own state; the copy is dropped, not
  // merged.
  if (!locale->dati.empty() || !locale->porte.empty()) return {};

  // The digests of the copied pool move to the removal list, each with 0, before the pool is
  // emptied. The other order would lose them.
  for (const auto& k : adottato->serbatoio) adottato->da_togliere.emplace_back(k.digest, 0);
  adottato->serbatoio.clear();
  adottato->dispositivi_pronti.clear();
  adottato->annunciata_a.clear();
  adottato->ricarica_dal_ms.reset();
  adottato->app_vecchia_per_le_prove = false;
  for (const auto& [testo, chiave] : adottato->ricevuti) {
    const auto peer = protocol::parse_address(testo);
    // An address that does not parse costs only its own entry; the remaining keys are still
    // stored.
    if (!peer) continue;
    if (auto put = store::peer_access_key_put(store, *peer, chiave, static_cast<std::int64_t>(now_ms), true, false); !put) {
      return std::unexpected(client_error_from_store(put.error()));
    }
  }
  // Saved last, so a key that could not be stored leaves the local first-contact record unchanged.
  return save_primo_contatto(store, *adottato);
}

void note_server_senza_porte(store::Store& store, bool value) {
  auto stato = load_primo_contatto(store);
  // An equal value avoids rewriting the whole record. The note is not worth failing the caller
  // for, so a load error ends here silently and a save error is only logged.
  if (!stato || stato->server_senza_porte == value) return;
  stato->server_senza_porte = value;
  if (auto saved = save_primo_contatto(store, *stato); !saved) {
    contatti::annota(esecuzione::Livello::Info, "primo contatto: stato del server non annotato",
                 {{"errore", error_text(saved.error())}});
  }
}

bool primo_contatto_holds_access_key(store::Store& store) {
  (void)load_primo_contatto(store);
  return false;
}

std::expected<void, ClientError> primo_contatto_upkeep(Engine& engine) {
  auto stato = load_primo_contatto_locked(engine);
  if (!stato) return std::unexpected(stato.error());
  return {};
}

void run_primo_contatto_upkeep(Engine& engine) {
  if (auto round = primo_contatto_upkeep(engine); !round) {
    contatti::annota(esecuzione::Livello::Info, "primo contatto: lavori rimandati", {{"errore", error_text(round.error())}});
  }
}

esecuzione::Durata primo_contatto_upkeep_pause(RandomSource& rng) {
  constexpr std::uint64_t kMinimoMs = 3'000'000;
  constexpr std::uint64_t kInPiuMs = 1'200'000;
  const auto bytes = rng.array<8>();
  std::uint64_t drawn = 0;
  for (const auto b : bytes) drawn = (drawn << 8) | b;
  // The eight bytes form one 64-bit number whose remainder adds 0 to 1,199,999 ms. A draw of
  // 2,500,000 leaves 100,000, so the pause is 3,100,000 ms, or 51 minutes 40 seconds.
  return std::chrono::milliseconds(kMinimoMs + drawn % kInPiuMs);
}

boost::asio::awaitable<void> primo_contatto_upkeep_task(std::shared_ptr<Engine> engine, std::uint64_t generation) {
  // The generation matters as well as the flag: if a new session has started during the pause, the
  // flag is on again, and without the comparison this task would run on beside the new one.
  const auto same_session = [&] { return engine->session_running && engine->session_generation == generation; };
  while (same_session()) {
    co_await engine->orologio->fino_a(engine->orologio->adesso() + primo_contatto_upkeep_pause(system_random()));
    // The session can end during the long wait, so it is checked again before the record is
    // touched. The shared pointer keeps the engine alive until then.
    if (!same_session()) break;
    run_primo_contatto_upkeep(*engine);
  }
}

}  // namespace qv::client
