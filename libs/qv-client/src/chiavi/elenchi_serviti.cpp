/*
 * Fetches device lists from the service, checks them and keeps them, for our own account and for
 * contacts. refresh_device_list answers from the memory cache while it is fresh, otherwise
 * fetches, checks under our account key and fills cache and store. peer_device_list_with_list
 * reads the kept list, fetches the served one, verifies signature and succession, then lets
 * conserva write it and drop the sessions of devices that left. Store locks are held only in
 * synchronous helpers or small scopes, never across a co_await. An unreachable service falls back
 * to the kept list for contacts, but is an error for our own.
 */
#include "errore/esiti.hpp"

#include <algorithm>
#include <limits>

#include "chiavi/cambi_chiave.hpp"
#include "chiavi/catena_propria.hpp"
#include "chiavi/elenchi.hpp"
#include "chiavi/elenchi_serviti.hpp"
#include "chiavi/registro_chiavi.hpp"
#include "chiavi/stato_dell_area.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/successione_elenchi.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {
namespace {

using protocol::SignedDeviceList;
using Ids = std::vector<Uuid>;
using Servito = std::expected<SignedDeviceList, ClientError>;

// These ids are the devices a send addresses, and in conserva the ones whose sessions may stay;
// inactive entries must not slip in.
Ids attivi(const SignedDeviceList& list) {
  Ids out;
  for (const auto& e : list.devices) {
    if (e.active()) out.push_back(e.id);
  }
  return out;
}

// Clamped to the largest 32-bit value instead of wrapping, as the system row and the event carry
// the count in 32 bits.
std::uint32_t contati(const SignedDeviceList& list) {
  const auto n = std::ranges::count_if(list.devices, [](const protocol::DeviceEntry& e) { return e.active(); });
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n),
                                                            std::numeric_limits<std::uint32_t>::max()));
}

// True for a name that does not normalize and for a placeholder. The service cannot be asked by
// such a name, so the list is then requested by account identifier.
bool nome_inservibile(const std::string& username) {
  auto normalizzato = protocol::normalize_username(username);
  return !normalizzato || protocol::looks_like_placeholder(*normalizzato);
}

// The contact is taken by value: the coroutine keeps its own copy across the wait, whatever
// becomes of the caller's.
boost::asio::awaitable<Servito> fetch_peer_device_list(Engine& engine, bool username_unusable,
                                                       protocol::Contact contact) {
  // One co_await per statement: g++ 12 destroys the temporaries of a conditional twice.
  std::expected<SignedDeviceList, trasporto::ErroreApi> servito;
  if (username_unusable) {
    servito = co_await trasporto::fetch_device_list_of(*engine.net, contact.address.aci.text());
  } else {
    servito = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", contact.username, true);
  }
  if (!servito) co_return std::unexpected(client_error_from_api(servito.error()));
  co_return std::move(*servito);
}

// What the store held before the request went out. conserva later compares it with the store to
// notice a list written during the wait.
struct Conservato {
  protocol::Contact contact;
  // The stored copy as read, and as parsed once.
  std::optional<std::string> text;
  // Empty while `text` is set when the stored text does not parse.
  std::optional<SignedDeviceList> previous;
};

std::expected<Conservato, ClientError> conservato(Engine& engine, protocol::Contact given, ContattoDato dato) {
  auto store = engine.store.lock();
  Conservato out{std::move(given), std::nullopt, std::nullopt};
  // Re-reading picks up a key or name changed since the caller loaded the contact. If the store
  // has no such contact, the one given is used as it is.
  if (dato == ContattoDato::DaRileggere) {
    auto contatto = store::get_contact(*store, out.contact.address);
    if (!contatto) return from_store(contatto.error());
    if (*contatto) out.contact = std::move(**contatto);
  }
  auto testo = store::get_device_list(*store, out.contact.address);
  if (!testo) return from_store(testo.error());
  out.text = std::move(*testo);
  out.previous = device_list_from_text(out.text);
  return out;
}

// Stores the accepted list unless it is the one kept, writes the row when the count of active devices changed and drops
// the sessions of the devices that left; the event waits for the store mutex to be released.
std::expected<std::optional<eventi::DispositiviCambiati>, ClientError> conserva(Engine& engine,
                                                                               const protocol::Contact& contact,
                                                                               const Conservato& letto,
                                                                               const SignedDeviceList& served,
                                                                               const Ids& ids) {
  std::optional<eventi::DispositiviCambiati> cambiati;
  auto store = engine.store.lock();
  auto ora_conservato = store::get_device_list(*store, contact.address);
  if (!ora_conservato) return from_store(ora_conservato.error());
  // Another send may have kept a list while this one waited for the service: then that one is
  // the list before this.
  std::optional<SignedDeviceList> cambiato_intanto;
  // Points at the list to compare with: normally the copy already parsed, so an unchanged text is
  // not parsed a second time.
  const std::optional<SignedDeviceList>* prima = &letto.previous;
  if (*ora_conservato != letto.text) {
    cambiato_intanto = device_list_from_text(*ora_conservato);
    prima = &cambiato_intanto;
  }
  const std::uint32_t adesso = contati(served);
  // Most sends see the list already kept: a write of the same list would only cost a sync.
  const std::string testo = protocol::json::to_json(served);
  // Compares texts, not epochs. A stored text that does not parse leaves `*prima` empty, so it
  // never counts as equal and gets replaced.
  const bool uguale = *prima && *ora_conservato && **ora_conservato == testo;
  if (!uguale) {
    if (auto ok = store::put_device_list(*store, contact.address, as_bytes(testo)); !ok) {
      return from_store(ok.error());
    }
  }
  // Only the number matters for the row: going from 2 to 3 active devices writes one, while
  // swapping one device for another stays at 2 and writes none. A first list, or an earlier one
  // for another address, has no count to compare with and is silent too.
  if (*prima && (*prima)->address == served.address && contati(**prima) != adesso) {
    const protocol::RigaDiSistema riga{protocol::RigaDiSistema::DispositiviCambiati{contati(**prima), adesso}};
    const auto ora = static_cast<std::int64_t>(engine.orologio->unix_ms());
    if (auto ok = store::insert_system_row(*store, contact.address, riga, ora, std::nullopt); !ok) {
      return from_store(ok.error());
    }
    cambiati = eventi::DispositiviCambiati{protocol::address_to_text(contact.address), contati(**prima), adesso};
  }
  auto con_sessione = store::session_device_ids(*store, contact.address);
  if (!con_sessione) return from_store(con_sessione.error());
  // Runs even when the list was unchanged, so a session whose device is not active is removed on
  // the next pass. In the swap from the example above, the departed device loses its session
  // although no row was written.
  for (const auto& id : *con_sessione) {
    if (std::ranges::find(ids, id) != ids.end()) continue;
    if (auto ok = store::session_delete(*store, contact.address, id); !ok) return from_store(ok.error());
  }
  return cambiati;
}

// The fresh copy; none when there is no fresh copy. The copy leaves the cache before the account
// key is read from the store: a seal reads the cache under the store mutex, so holding the cache
// while waiting for the store would deadlock with it.
std::optional<Servito> copia_fresca(Engine& engine, const store::Identity& identity) {
  // The lock is a temporary that ends with this statement, leaving a plain copy to work on.
  const CopiaDelNostroElenco copia = *stato_di(engine.chiavi).own_list_cache.lock();
  // A copy exactly as old as the limit is already stale. The list is tested first, because the
  // stored time has no meaning without one.
  if (!copia.list || engine.orologio->adesso() - copia.stored_at >= kFreschezzaDelNostroElenco) return std::nullopt;
  return own_copy_checked(engine, copia, identity.keys.verifying);
}

}  // namespace

// Username and identity come by value, since the coroutine uses them after it has been suspended.
boost::asio::awaitable<std::expected<SignedDeviceList, ClientError>> refresh_device_list(Engine& engine,
                                                                                        std::string username,
                                                                                        store::Identity identity) {
  if (auto copia = copia_fresca(engine, identity)) co_return std::move(*copia);
  auto nostra = own_identity(engine);
  if (!nostra) co_return std::unexpected(std::move(nostra).error());
  auto servito = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", std::move(username), true);
  if (!servito) co_return std::unexpected(client_error_from_api(servito.error()));
  // Loaded after the wait, so a key stored while the request was under way is the one used for the
  // check.
  const Key32 chiave = load_account_key(engine, identity.keys.verifying);
  // The list may pass under the held key or under the one our own chain rotated it to, so the
  // account key in the store can change during this call.
  auto accettato = co_await check_own_device_list_key(engine, (*nostra)->address, chiave, std::move(*servito));
  if (!accettato) co_return std::unexpected(std::move(accettato).error());
  {
    auto copia = stato_di(engine.chiavi).own_list_cache.lock();
    copia->list = *accettato;
    copia->stored_at = engine.orologio->adesso();
    // This is the key loaded before the check. If the check moved the account to a new key,
    // own_copy_checked sees the difference on the next use and verifies the cached list again
    // under the new one.
    copia->verified_with = chiave;
  }
  engine.elenchi_verificati->note_verified_device_list(engine, (*nostra)->address, *accettato);
  // Keeping it in the store is best effort: the list is good whatever happens to the copy.
  auto dispositivo = [&] {
    auto store = engine.store.lock();
    return store::device_id_get(*store);
  }();
  // The identity is read again because the waits above gave other work time to run. If it or the
  // device id is not available, the copy is not stored and the caller still gets the list.
  if (auto di_nuovo = own_identity(engine); dispositivo && di_nuovo) {
    (void)store_device_list(engine, (*di_nuovo)->address, *dispositivo, *accettato);
  }
  co_return std::move(*accettato);
}

// The variant for callers that need only the ids; it has the contact read again from the store, so
// an old contact in the caller's hands does no harm.
boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> peer_device_list(
    Engine& engine, protocol::Contact peer, std::optional<std::chrono::milliseconds> time_limit) {
  auto elenco = co_await peer_device_list_with_list(engine, std::move(peer), time_limit, ContattoDato::DaRileggere);
  if (!elenco) co_return std::unexpected(std::move(elenco).error());
  co_return std::move(elenco->ids);
}

// The kept list is read before the request and stays in `letto` until conserva has compared it.
// Without a time limit, or without a kept list to fall back on, the answer is waited for with no
// limit set here.
boost::asio::awaitable<std::expected<ElencoDelPari, ClientError>> peer_device_list_with_list(
    Engine& engine, protocol::Contact peer, std::optional<std::chrono::milliseconds> time_limit, ContattoDato given) {
  auto letto = conservato(engine, std::move(peer), given);
  if (!letto) co_return std::unexpected(std::move(letto).error());
  auto contatto = std::move(letto->contact);
  auto& prima = letto->previous;
  // The braces evaluate left to right, so the ids are collected before the list is moved out. The
  // move empties `letto->previous`, so this may be called only on a path that returns at once.
  // With no kept list it yields no ids and no list, still as a success.
  const auto di_prima = [&] { return ElencoDelPari{prima ? attivi(*prima) : Ids{}, std::move(prima)}; };

  const bool inservibile = nome_inservibile(contatto.username);
  Servito servito;
  if (time_limit && prima) {
    auto entro = co_await esecuzione::with_time_limit(*engine.orologio, *time_limit,
                                                      fetch_peer_device_list(engine, inservibile, contatto));
    if (!entro) {
      chiavi::annota(esecuzione::Livello::Info, "elenco dei dispositivi lento: si continua con quello conservato");
      co_return di_prima();
    }
    servito = std::move(*entro);
  } else {
    servito = co_await fetch_peer_device_list(engine, inservibile, contatto);
  }
  // The service failing never stops a send: the list seen before stands in.
  if (!servito) co_return di_prima();

  // An answer about another address is an error, not a reason to use the kept list: that stands in
  // only when no list arrived.
  if (!(servito->address == contatto.address)) {
    co_return std::unexpected(errore<Codice::elenco_dispositivi>("l'elenco dei dispositivi e di un altro indirizzo"));
  }
  // Verified once: a second time only under a key refreshed because the first failed.
  const bool verificato = protocol::verify_device_list(*servito, contatto.identity.verifying).has_value();
  if (!verificato) {
    // A failed signature may just mean the contact's account key was rotated, so the key is
    // refreshed before the list is judged. The new key is taken only if it changed and came with
    // an identity.
    auto rinfrescata = co_await refresh_contact_key(engine, contatto.address, contatto.identity.verifying);
    if (!rinfrescata) co_return std::unexpected(std::move(rinfrescata).error());
    if (rinfrescata->changed && rinfrescata->identity) contatto.identity = *rinfrescata->identity;
  }
  const SignedDeviceList* precedente = prima ? &*prima : nullptr;
  // A list already verified needs only the succession check against the previous one. The other
  // branch also checks the signature, under the key as it stands after the refresh, so a list that
  // still does not verify is refused here.
  auto ok = verificato ? protocol::check_device_list_succession(*servito, precedente)
                       : protocol::check_device_list_update(*servito, contatto.identity.verifying, precedente);
  if (!ok) co_return std::unexpected(device_list_error(ok.error()));
  Ids ids = attivi(*servito);
  // Reached only with an accepted list: a refused one neither replaces the kept copy nor deletes
  // sessions.
  auto cambiati = conserva(engine, contatto, *letto, *servito, ids);
  if (!cambiati) co_return std::unexpected(std::move(cambiati).error());
  engine.elenchi_verificati->note_verified_device_list(engine, contatto.address, *servito);
  // Pushed after conserva has returned and released the store lock, and only when the count of
  // active devices changed.
  if (*cambiati) push_event(engine, std::move(**cambiati));
  // The ids were collected before this point because the list itself is moved into the result.
  co_return ElencoDelPari{std::move(ids), std::move(*servito)};
}

}  // namespace qv::client
