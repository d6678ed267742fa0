/*
 * Revokes a group's link by dropping it locally and then withdrawing its door at the service. The
 * door's digest passes through two stored lists' worth of state: take_link_door moves it from the
 * group's doors to those still to be withdrawn, and door_withdrawn settles that debt after the
 * service has agreed. The store is locked separately for each write, not across the network call.
 * Once the link is dropped, trouble with the door is logged and the revocation still succeeds.
 */
#include "qv/client/gruppi.hpp"

#include <algorithm>
#include <optional>

#include "errore/esiti.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/blocchi_dei_link.hpp"
#include "gruppi/elenco_dei_gruppi.hpp"
#include "gruppi/link_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "gruppi/registro_gruppi.hpp"

namespace qv::client::gruppi {
namespace {

void door_not_withdrawn(const ClientError& e) {
  annota.con_errore(esecuzione::Livello::Info, "primo contatto: porta del link di gruppo non ritirata", e);
}

// Once the service took the door back, it is no longer owed.
void door_withdrawn(Engine& engine, const std::string& digest) {
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) return door_not_withdrawn(stato.error());
  // No debt settled means nothing changed, so the write is skipped.
  if (!settle_owed_door(*stato, digest)) return;
  if (auto saved = save_primo_contatto(*store, *stato); !saved) door_not_withdrawn(saved.error());
}

// The group's door out of our state and owed to the service in the same write, so that the
// end of the process before the withdrawal does not leave it open: its digest, or none.
std::optional<std::string> take_link_door(Engine& engine, const std::string& group_id) {
  auto store = engine.store.lock();
  auto stato = load_primo_contatto(*store);
  if (!stato) {
    door_not_withdrawn(stato.error());
    return std::nullopt;
  }
  const auto door = stato->porte_di_gruppo.find(group_id);
  if (door == stato->porte_di_gruppo.end()) return std::nullopt;
  // Copied before the erase, which invalidates the iterator and destroys the entry it points to.
  std::string digest = door->second.testo;
  stato->porte_di_gruppo.erase(door);
  stato->porte_da_ritirare.push_back(digest);
  // If the write fails, the edits exist only in this local copy. Returning none stops the
  // withdrawal, so the service is not asked to drop a door our state still lists as open.
  if (auto saved = save_primo_contatto(*store, *stato); !saved) {
    door_not_withdrawn(saved.error());
    return std::nullopt;
  }
  return digest;
}

boost::asio::awaitable<void> withdraw_link_door(Engine& engine, const std::string& group_id) {
  const auto digest = take_link_door(engine, group_id);
  if (!digest) co_return;
  // From here on the debt is already stored: without a signer, or after a refused request, the
  // digest stays among the doors to withdraw.
  auto chi = door_signer(engine);
  if (!chi) {
    door_not_withdrawn(chi.error());
    co_return;
  }
  std::vector<std::string> digests{*digest};
  auto withdrawn = co_await trasporto::withdraw_doors(*engine.net, std::move(*chi), std::move(digests), true);
  if (withdrawn) {
    door_withdrawn(engine, *digest);
    co_return;
  }
  Annotatore{"qv_client::primo_contatto"}.con_errore(esecuzione::Livello::Info, "primo contatto: porta del link da ritirare dopo",
                                                     client_error_from_api(withdrawn.error()));
}

}  // namespace

boost::asio::awaitable<std::expected<void, ClientError>> revoke_group_link(Engine& engine, std::string group_id) {
  auto held = co_await group_link_lock().prendi();
  QV_CO_TRY(auto list, groups_list_locked(engine));
  // A group not in the list counts as success, with neither link nor door touched.
  if (std::ranges::none_of(list, [&](const protocol::GroupInfo& g) { return g.id == group_id; })) {
    co_return Result<void>{};
  }
  // A link that could not be dropped ends the call before its door is touched.
  if (auto dropped = drop_group_link(engine, group_id); !dropped) co_return dropped;
  co_await withdraw_link_door(engine, group_id);
  co_return Result<void>{};
}

}  // namespace qv::client::gruppi
