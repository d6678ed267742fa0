/*
 * Keeps the account's other devices informed of this one's kind and model, and works out which
 * kinds contacts may see. sync_own_devices refreshes the device list, prunes the sibling map to
 * the active ids and sends a message only if the description or the set of siblings differs from
 * the last recorded announcement. That record, kept in the store, is what makes repeated calls
 * quiet.
 */
#include "dispositivi/fratelli.hpp"

#include <algorithm>

#include "dispositivi/comune.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/account/identita.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {


// Sorting keeps the order of entries in the device list from looking like a change when
// prune_and_compare compares the siblings.
std::vector<std::string> sorted_texts(const std::vector<Uuid>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.text());
  std::ranges::sort(out);
  return out;
}

// Prunes the sibling map to the active ids; true when the siblings were already told this
// description.
std::expected<bool, ClientError> prune_and_compare(Engine& engine, const protocol::InfoDispositivo& descrizione,
                                                     const std::vector<Uuid>& active,
                                                     const std::vector<std::string>& siblings) {
  auto store = engine.store.lock();
  // Pruning comes before the comparison, so revoked devices leave the map even when there is
  // nothing new to announce.
  if (auto pruned = store::dispositivi_fratelli_update(*store, active); !pruned) return from_store(pruned.error());
  auto told = store::dispositivo_annunciato_get(*store);
  if (!told) return from_store(told.error());
  // Kind, model and siblings must all match. If A was told and the active siblings are now A and
  // B, the result is false and the description is sent again.
  const bool same = *told && (*told)->first.tipo == descrizione.tipo && (*told)->first.modello == descrizione.modello &&
                    (*told)->second == siblings;
  return same;
}

}  // namespace

boost::asio::awaitable<std::expected<void, ClientError>> sync_own_devices(Engine& engine) {
  auto questo = store_entry(engine, [](store::Store& s) { return store::questo_dispositivo_get(s); });
  if (!questo) co_return from_store(questo.error());
  // A device that describes nothing announces nothing and prunes nothing.
  if (!*questo) co_return Result<void>();
  QV_CO_TRY(auto identity, load_own_identity(engine));
  auto device = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!device) co_return from_store(device.error());
  QV_CO_TRY(auto list, co_await refresh_device_list(engine, identity.username, identity));

  std::vector<Uuid> active;
  std::vector<Uuid> siblings;
  for (const auto& e : list.devices) {
    if (!e.active()) continue;
    active.push_back(e.id);
    if (e.id != *device) siblings.push_back(e.id);
  }
  QV_CO_TRY(auto due, prune_and_compare(engine, **questo, active, sorted_texts(siblings)));
  if (due) co_return Result<void>();
  std::vector<Uuid> reached;
  // Without siblings nothing is sent, but the empty set is still recorded below, so the next call
  // finds no difference.
  if (!siblings.empty()) {
    const protocol::MessageBody body{protocol::MessageBody::QuestoDispositivo{(*questo)->tipo, (*questo)->modello,
                                                                          engine.servizio_storie->capability_flag(engine)}};
    QV_CO_TRY(auto sent, co_await engine.own_devices->send_to_own_devices(engine, body, std::nullopt));
    reached = std::move(sent);
  }
  auto store = engine.store.lock();
  // Records the devices reached, not those intended: if A and B are siblings and only A was
  // reached, the next call compares {A} with {A, B} and sends again.
  if (auto ok = store::dispositivo_annunciato_put(*store, **questo, reached); !ok) co_return from_store(ok.error());
  co_return Result<void>();
}

std::optional<protocol::InfoDispositivo> describe_own_device(const ContestoDeiDispositivi& contesto, const Uuid& device) {
  if (device == contesto.questo) return contesto.descrizione;
  const auto it = contesto.fratelli.find(device.text());
  if (it == contesto.fratelli.end()) return std::nullopt;
  return it->second;
}

store::Result<std::optional<std::vector<std::string>>> device_kinds_for_contacts(store::Store& store) {
  QV_TRY(auto questo, store::questo_dispositivo_get(store));
  QV_TRY(auto fratelli, store::dispositivi_fratelli_get(store));
  std::vector<std::string> kinds;
  if (questo) kinds.push_back(questo->tipo);
  for (const auto& [id, info] : fratelli) kinds.push_back(info.tipo);
  auto normalised = protocol::normalize_device_kinds(kinds);
  std::vector<std::string> browsers;
  std::ranges::copy_if(normalised, std::back_inserter(browsers), [](const std::string& k) { return k == "browser"; });
  QV_TRY(auto mostra, store::mostra_tipi_ai_contatti_get(store));
  // A browser shows itself to contacts even when the user chose to show no kinds.
  if (mostra == std::optional<bool>(true)) return std::optional(std::move(normalised));
  // With no choice stored, a browser is still shown: a browser plus another kind gives just
  // "browser". Without a browser, a stored "no" gives an empty list, while no choice gives none.
  if (mostra == std::optional<bool>(false) || !browsers.empty()) return std::optional(std::move(browsers));
  return std::optional<std::vector<std::string>>();
}

}  // namespace qv::client
