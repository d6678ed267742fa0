/*
 * Builds the card that shows who can read: our own devices, with their last access, and for a
 * given contact the number of active devices and their kinds. Network answers are gathered first,
 * then own_entries joins them with the store's records under one lock, and peer_side does the same
 * for the contact. A device list or access record that cannot be fetched marks the card as offline
 * and leaves it poorer, whereas a store error ends it with no card.
 */
#include "qv/client/dispositivi.hpp"

#include <algorithm>
#include <limits>

#include "dispositivi/comune.hpp"
#include "qv/client/chiavi.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/fratelli.hpp"
#include "dispositivi/guardia.hpp"
#include "dispositivi/ingressi.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/accesso_dispositivo.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using protocol::AccessoDispositivo;
using protocol::SignedDeviceList;

// Asks the server when our devices were last seen. The proof signs the address, device and time
// held in the request, so those must be filled in first and sent unchanged.
boost::asio::awaitable<std::expected<std::vector<AccessoDispositivo>, ClientError>> record_access(Engine& engine) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  auto device = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!device) co_return from_store(device.error());
  protocol::AccessiRequest request{identity.address, *device, dispositivi::local_ms(engine), {}};
  request.proof = crypto::ed25519_sign(identity.keys.signing_seed,
                                       protocol::devices_accessi_transcript(request.address, request.device, request.at_ms));
  auto answer = co_await dispositivi::post_record<protocol::AccessiResponse>(
      *engine.net, "/v1/devices/accessi", protocol::json::to_json(request), Ambito::Altro);
  if (!answer) co_return from_api(answer.error());
  co_return std::move(answer->accessi);
}

// The pointer leads into the given vector and holds as long as that is neither changed nor
// destroyed; null means no record for the device.
const AccessoDispositivo* access_of(const std::vector<AccessoDispositivo>& records, const Uuid& device) {
  const auto it = std::ranges::find_if(records, [&](const AccessoDispositivo& a) { return a.device == device; });
  return it == records.end() ? nullptr : &*it;
}

// A device holds the account key either because its own signing key is that key, or because its id
// is the one derived from the account key and its identity, which covers a device whose signing
// key differs.
bool is_holder(const protocol::DeviceEntry& entry, const Key32& account_key) {
  return entry.identity.verifying == account_key || entry.id == protocol::rejoin_device_id(account_key, entry.identity);
}

struct Proprio {
  store::Identity identity;
  Uuid device;
  Key32 account_key;
};

// Besides building the entries this updates the stored sibling records and fills two flags of the
// card, so it needs the store lock and has to run even when no list came.
std::expected<std::vector<ReaderEntry>, ClientError> own_entries(store::Store& store, const Proprio& own,
                                                                 const std::optional<SignedDeviceList>& list,
                                                                 const std::vector<Uuid>& switched_off,
                                                                 const std::vector<AccessoDispositivo>& records,
                                                                 ReadersCard& card) {
  // Pointers into the caller's list, which outlives this call.
  std::vector<const protocol::DeviceEntry*> listed;
  if (list) {
    std::vector<Uuid> ids;
    for (const auto& e : list->devices) {
      if (!e.active() || std::ranges::find(switched_off, e.id) != switched_off.end()) continue;
      listed.push_back(&e);
      ids.push_back(e.id);
    }
    // Has to come before the siblings are read below, so that the entries are described from the
    // updated record. With no list the stored siblings are left as they are, and being offline
    // erases nothing.
    if (auto pruned = store::dispositivi_fratelli_update(store, ids); !pruned) return from_store(pruned.error());
  }
  auto questo = store::questo_dispositivo_get(store);
  if (!questo) return from_store(questo.error());
  auto fratelli = store::dispositivi_fratelli_get(store);
  if (!fratelli) return from_store(fratelli.error());
  auto private_key = store::load_account_private_key(store);
  if (!private_key) return from_store(private_key.error());
  // Switching a device off takes the account's private key: either it is stored here, or this
  // device's own key is the account key.
  card.posso_disattivare = private_key->has_value() || own.identity.keys.verifying == own.account_key;
  auto mostra = store::mostra_tipi_ai_contatti_get(store);
  if (!mostra) return from_store(mostra.error());
  // A setting that was never stored counts as off.
  card.mostro_i_tipi = *mostra == std::optional<bool>(true);

  const ContestoDeiDispositivi contesto{own.device, *questo, std::move(*fratelli)};
  std::vector<ReaderEntry> out;
  auto described = [&](ReaderEntry& entry, const Uuid& id) {
    if (auto info = describe_own_device(contesto, id)) {
      entry.tipo = std::move(info->tipo);
      entry.modello = std::move(info->modello);
    }
  };
  // Offline, this device is shown alone, without name or date. There is no list entry to test with
  // is_holder, so holding the private key stands in for it.
  if (!list) {
    ReaderEntry entry;
    entry.id = own.device.text();
    described(entry, own.device);
    entry.questo = true;
    entry.titolare = card.posso_disattivare;
    out.push_back(std::move(entry));
    return out;
  }
  for (const auto* e : listed) {
    ReaderEntry entry;
    entry.id = e->id.text();
    entry.nome = e->name;
    described(entry, e->id);
    entry.questo = e->id == own.device;
    entry.titolare = is_holder(*e, own.account_key);
    entry.aggiunto_ms = e->added_at_ms;
    // Without an access record these fields keep their defaults, and the entry is still shown.
    if (const auto* access = access_of(records, e->id)) {
      entry.ultimo_accesso_ms = access->ultimo_ms;
      entry.in_linea = access->in_linea;
      entry.posizione = access->posizione;
    }
    // This device is plainly in use, so it counts as online even when the server's record is
    // missing or says otherwise.
    entry.in_linea = entry.in_linea || entry.questo;
    out.push_back(std::move(entry));
  }
  // This device first, then the holders, then the oldest: this one added at 300, a holder at 200
  // and another at 100 come out in that order. Equal entries keep the order of the list.
  std::ranges::stable_sort(out, [](const ReaderEntry& a, const ReaderEntry& b) {
    if (a.questo != b.questo) return a.questo;
    if (a.titolare != b.titolare) return a.titolare;
    return a.aggiunto_ms < b.aggiunto_ms;
  });
  return out;
}

// A missing list, or one that belongs to another address, counts as 0.
std::uint32_t active_of(const std::optional<SignedDeviceList>& list, const protocol::IdentityAddress& address) {
  if (!list || !(list->address == address)) return 0;
  const auto n = std::ranges::count_if(list->devices, [](const protocol::DeviceEntry& e) { return e.active(); });
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(n), std::numeric_limits<std::uint32_t>::max()));
}

boost::asio::awaitable<std::expected<std::optional<PeerSide>, ClientError>> peer_side(Engine& engine,
                                                                                      const std::string& peer,
                                                                                      ReadersCard& card) {
  auto contact = store_entry(engine, [&](store::Store& s) { return store::get_contact(s, peer); });
  if (!contact) co_return from_store(contact.error());
  // An unknown contact is no error: the card simply has no second side.
  if (!*contact) co_return std::optional<PeerSide>();
  const protocol::Contact found = **contact;
  // The fetched list itself is not used here; the count comes from the stored one, so after a
  // failure the card still shows what was last kept.
  if (auto fetched = co_await peer_device_list(engine, found, std::nullopt); !fetched) {
    dispositivi::log_warning("scheda: il suo elenco non si legge", fetched.error());
    card.senza_rete = true;
  }
  // Locked after the await, so the store is not held during the network call.
  auto store = engine.store.lock();
  auto stored = stored_device_list(*store, found.address);
  if (!stored) co_return from_store(stored.error());
  auto tipi = store::tipi_dei_contatti_get(*store, found.address);
  if (!tipi) co_return from_store(tipi.error());
  co_return std::optional(PeerSide{active_of(*stored, found.address), tipi->value_or(std::vector<std::string>{})});
}

}  // namespace

boost::asio::awaitable<std::expected<ReadersCard, ClientError>> build_readers_card(Engine& engine,
                                                                                  std::optional<std::string> peer) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  auto device = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!device) co_return from_store(device.error());
  const Key32 account_key = load_account_key(*engine.store.lock(), identity);
  const Proprio own{identity, *device, account_key};

  ReadersCard card;
  forget_device_list_cache(engine);
  std::optional<SignedDeviceList> list;
  std::vector<Uuid> switched_off;
  std::vector<AccessoDispositivo> records;
  auto fetched = co_await refresh_device_list(engine, identity.username, identity);
  if (!fetched) {
    dispositivi::log_warning("scheda: il mio elenco non si legge", fetched.error());
    card.senza_rete = true;
  } else {
    list = std::move(*fetched);
    auto off = co_await check_link_states(engine, *list);
    // On failure the set stays empty, so the entries remain visible and the card is not marked
    // offline.
    if (off) {
      switched_off = std::move(*off);
    } else {
      dispositivi::log_warning("scheda: le voci spente non si tolgono", off.error());
    }
    auto accessed = co_await record_access(engine);
    if (accessed) {
      records = std::move(*accessed);
    } else if (!dispositivi::is_server_status(accessed.error(), 404) &&
               !dispositivi::is_server_status(accessed.error(), 405)) {
      dispositivi::log_warning("scheda: gli accessi non si leggono", accessed.error());
      card.senza_rete = true;
    }
  }
  {
    // The lock ends with this block, because peer_side awaits the network and takes the lock
    // itself.
    auto store = engine.store.lock();
    QV_CO_TRY(auto miei, own_entries(*store, own, list, switched_off, records, card));
    card.miei = std::move(miei);
  }
  // Our own address given as the peer adds no second side, as those devices are already listed.
  if (peer && *peer != protocol::address_to_text(identity.address)) {
    QV_CO_TRY(auto suoi, co_await peer_side(engine, *peer, card));
    card.suoi = std::move(suoi);
  }
  co_return card;
}

}  // namespace qv::client
