/*
 * Decides whether a leaf in a group really belongs to the person it claims to be.
 * `verify_new_leaves` runs a batch through `verify_leaf_identity`, which checks the leaf's
 * signature binding and then takes one of three routes: our own address, a declared name, or just
 * an address placeholder. Each route compares the leaf's identity with signed device lists, held
 * locally or fetched. `collect_leaf_verdict` turns the verdicts into excluded and deferred
 * devices, and tells the batch when to stop asking the service.
 */
#include "gruppi/foglie.hpp"

#include <algorithm>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/legame.hpp"
#include "qv/client/comune.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "gruppi/registro_gruppi.hpp"

namespace qv::client::gruppi {

namespace {

using TipoDelVerdetto = LeafVerdict::Tipo;

constexpr std::string_view kKnownPersonOtherIdentity =
    "una foglia dichiara l'indirizzo di una persona che conosciamo, ma con l'identita di un dispositivo che il suo "
    "elenco firmato non riconosce";

LeafVerdict verdict(TipoDelVerdetto tipo, std::string text = {}) { return {tipo, std::move(text), false}; }

// Tells trouble with the service as a whole from an answer about one leaf: a network error, 429 or
// 503 counts, a 404 does not.
bool server_refused(const ClientError& e) {
  if (e.codice() == Codice::rete) return true;
  const auto status = http_status(e);
  return e.codice() == Codice::server && (status == 429 || (status >= 500 && status <= 599));
}

LeafVerdict deferred(const ClientError& e) { return {TipoDelVerdetto::Deferred, error_text(e), server_refused(e)}; }

// Marked as a server refusal although nothing was asked, so that a batch which has stopped asking
// stays stopped.
LeafVerdict postponed() { return {TipoDelVerdetto::Deferred, std::string(kLeafCheckPostponed), true}; }

// With `active_only` false a revoked device still matches: the list shows that the identity is the
// person's, even if no longer in use.
bool in_list(const protocol::SignedDeviceList& list, const protocol::IdentityPublic& identity, bool active_only) {
  return std::ranges::any_of(list.devices, [&](const protocol::DeviceEntry& d) {
    return d.identity == identity && (!active_only || !d.revoked_at_ms);
  });
}

// A store failure or a list that does not parse count as none.
std::optional<protocol::SignedDeviceList> stored_list(Engine& engine, const protocol::IdentityAddress& address) {
  auto text = [&] {
    auto store = engine.store.lock();
    return store::get_device_list(*store, address);
  }();
  if (!text || !*text) return std::nullopt;
  auto list = protocol::parse_signed_device_list(**text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// Needs `member.identity` to be set. The keys of this very device are accepted without a list; any
// other device must appear in our own signed list.
boost::asio::awaitable<LeafVerdict> own_account_leaf(Engine& engine, const protocol::MemberRef& member,
                                                     const store::Identity& own, bool may_ask_service) {
  // Our address may appear only under our username or under the placeholder of our address.
  if (member.label != own.username && member.label != protocol::placeholder_username_for_address(own.address)) {
    co_return verdict(TipoDelVerdetto::Refused, "una foglia con il nostro indirizzo si presenta come «" + member.label + "»");
  }
  if (*member.identity == protocol::identity_public_keys(own.keys)) co_return verdict(TipoDelVerdetto::Accepted);
  if (!may_ask_service) co_return postponed();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The second attempt must reach the service, not the copy the first one read.
    if (attempt == 1) forget_device_list_cache(engine);
    const std::string username = own.username;
    auto list = co_await refresh_device_list(engine, username, own);
    if (!list) co_return deferred(list.error());
    if (in_list(*list, *member.identity, false)) co_return verdict(TipoDelVerdetto::Accepted);
  }
  co_return verdict(TipoDelVerdetto::Unverified,
                    "una foglia porta il nostro indirizzo con l'identita di un dispositivo che il nostro elenco "
                    "firmato non conosce");
}

boost::asio::awaitable<LeafVerdict> named_leaf(Engine& engine, const protocol::MemberRef& member,
                                               bool may_ask_service) {
  auto normalised = protocol::normalize_username(member.label);
  if (!normalised) {
    co_return verdict(TipoDelVerdetto::Refused, "«" + member.label + "» non e nemmeno un nome che si possa registrare");
  }
  const std::string name = *normalised;
  // The lambda gives the store lock back before the coroutine can suspend further down.
  auto contacts = [&] {
    auto store = engine.store.lock();
    return store::list_contacts(*store);
  }();
  if (!contacts) co_return verdict(TipoDelVerdetto::Unverified, error_text(client_error_from_store(contacts.error())));
  bool named = false;
  bool here = false;
  // Several contacts may carry the same name, so the loop does not stop at the first: `named` says
  // the name is taken, `here` that at least one of its holders has the leaf's address. Contacts at
  // X and Y and a leaf at Y pass; a leaf at Z is refused.
  for (const auto& c : *contacts) {
    if (c.username != name) continue;
    named = true;
    here = here || c.address == member.address;
  }
  if (named && !here) {
    co_return verdict(TipoDelVerdetto::Refused,
                      "una foglia si presenta come «" + name + "», ma quel nome in rubrica e di un altro indirizzo");
  }
  if (here) {
    // A match in the stored list settles it without the network. A missing list or a device not in
    // it only leads to the service, since the stored copy may be older than the device.
    if (auto list = stored_list(engine, member.address); list && in_list(*list, *member.identity, false)) {
      co_return verdict(TipoDelVerdetto::Accepted);
    }
    auto served = co_await check_leaf_with_service(engine, member, may_ask_service);
    // Here the name was already matched to this address in the contacts, so the service's
    // confirmation of the device completes the proof.
    if (served.tipo == TipoDelVerdetto::ConfirmedByService) served.tipo = TipoDelVerdetto::Accepted;
    co_return served;
  }
  const std::optional<protocol::SignedDeviceList> none_seen;
  // Nobody in the contacts has this name, so the registry has to say which address it belongs to.
  auto registry = co_await fetch_checked_key_bundles(engine, name, none_seen);
  if (!registry) co_return verdict(TipoDelVerdetto::Unverified, error_text(registry.error()));
  if (registry->device_list.address != member.address) {
    co_return verdict(TipoDelVerdetto::Refused,
                      "una foglia si presenta come «" + name + "», ma il registro da quel nome a un altro indirizzo");
  }
  if (in_list(registry->device_list, *member.identity, false)) co_return verdict(TipoDelVerdetto::Accepted);
  co_return verdict(TipoDelVerdetto::Unverified, "una foglia si presenta come «" + name +
                                          "» con l'identita di un dispositivo che il suo elenco non conosce");
}

// The label is only the address placeholder, so there is no name to check and all rests on the
// identity. With no readable stored list the service is asked; otherwise the stored list decides,
// and an identity not active in it must be borne out by a newer list for a known contact.
boost::asio::awaitable<LeafVerdict> unnamed_leaf(Engine& engine, const protocol::MemberRef& member,
                                                 bool may_ask_service) {
  auto text = [&] {
    auto store = engine.store.lock();
    return store::get_device_list(*store, member.address);
  }();
  if (!text) co_return verdict(TipoDelVerdetto::Unverified, error_text(client_error_from_store(text.error())));
  std::optional<protocol::SignedDeviceList> list;
  if (*text) {
    if (auto parsed = protocol::parse_signed_device_list(**text)) list = std::move(*parsed);
  }
  if (!list) co_return co_await check_leaf_with_service(engine, member, may_ask_service);
  // Only active devices count here, so one that the stored list marks as revoked goes on to the
  // chain check.
  if (in_list(*list, *member.identity, true)) co_return verdict(TipoDelVerdetto::Accepted);
  auto contact = [&] {
    auto store = engine.store.lock();
    return store::get_contact(*store, member.address);
  }();
  if (!contact || !*contact) co_return verdict(TipoDelVerdetto::Refused, std::string(kKnownPersonOtherIdentity));
  const auto address = member.address;
  const auto identity = *member.identity;
  // The stored list goes along as the one seen before.
  auto chain = co_await check_peer_chain(engine, address, identity, list);
  if (!chain) {
    // A device list error is held against the leaf and refuses it; other failures only leave it
    // unverified.
    if (chain.error().codice() == Codice::elenco_dispositivi) {
      co_return verdict(TipoDelVerdetto::Refused, std::string(kKnownPersonOtherIdentity));
    }
    co_return verdict(TipoDelVerdetto::Unverified, error_text(chain.error()));
  }
  {
    // Saving the newer list lets the next leaf of this person be decided locally. A failed write
    // is only logged, because the verdict below uses the list in memory.
    auto store = engine.store.lock();
    const auto text_now = protocol::signed_device_list_to_json(chain->device_list);
    if (auto put = store::put_device_list(*store, member.address, as_bytes(text_now)); !put) {
      annota(esecuzione::Livello::Info,
             "elenco dei dispositivi di adesso non salvato: " + error_text(client_error_from_store(put.error())));
    }
  }
  if (in_list(chain->device_list, *member.identity, true)) co_return verdict(TipoDelVerdetto::Accepted);
  co_return verdict(TipoDelVerdetto::Refused, std::string(kKnownPersonOtherIdentity));
}

}  // namespace

// `leaf` is taken by value so that it lives in the coroutine's frame, and `member`, which refers
// into it, stays valid across each `co_await`.
boost::asio::awaitable<LeafVerdict> verify_leaf_identity(Engine& engine, mls::LeafMember leaf, bool may_ask_service) {
  auto own = load_own_identity(engine);
  if (!own) co_return verdict(TipoDelVerdetto::Unverified, "questo dispositivo non ha ancora un'identita");
  const auto& member = leaf.member;
  // The binding comes before the routes: they compare the declared identity with lists, which
  // means nothing unless the leaf's signature key is tied to that identity.
  if (!mls::verify_legame_foglia(member, leaf.signature_key)) {
    co_return verdict(TipoDelVerdetto::Unverified, "la foglia non porta una firma che la leghi all'identita che dichiara");
  }
  // Our own address is tested before the label, so a leaf at our address under a foreign name
  // reaches the check that refuses it.
  if (member.address == own->address) co_return co_await own_account_leaf(engine, member, *own, may_ask_service);
  if (member.label != protocol::placeholder_username_for_address(member.address)) {
    co_return co_await named_leaf(engine, member, may_ask_service);
  }
  co_return co_await unnamed_leaf(engine, member, may_ask_service);
}

boost::asio::awaitable<LeafVerdict> check_leaf_with_service(Engine& engine, protocol::MemberRef member,
                                                            bool may_ask_service) {
  if (!may_ask_service) co_return postponed();
  const std::string aci = member.address.aci.text();
  auto list = co_await trasporto::fetch_device_list_of(*engine.net, aci);
  if (!list) co_return deferred(client_error_from_api(list.error()));
  // A list for another address says nothing about this leaf, so it is deferred rather than
  // reported. `server_refused` stays false here, and the batch goes on asking.
  if (list->address != member.address) {
    co_return verdict(TipoDelVerdetto::Deferred, "il server ha risposto con l'elenco di un altro indirizzo");
  }
  // Kept apart from `Accepted` so that the caller can tell that the proof rests on the service's
  // answer alone.
  if (member.identity && in_list(*list, *member.identity, false)) co_return verdict(TipoDelVerdetto::ConfirmedByService);
  co_return verdict(TipoDelVerdetto::Unverified,
                    "una foglia dichiara l'indirizzo di una persona con l'identita di un dispositivo che il suo "
                    "elenco non conosce");
}

// Returns true only when the service should not be asked again in this batch. Refused, unverified
// and deferred leaves are all excluded; what differs is the trace they leave: a refusal text, an
// event, or an entry among the deferred devices.
bool collect_leaf_verdict(LeafBatchOutcome& outcome, Engine& engine, const protocol::MemberRef& member,
                          const LeafVerdict& verdict) {
  switch (verdict.tipo) {
    case TipoDelVerdetto::Accepted:
    case TipoDelVerdetto::ConfirmedByService:
      return false;
    case TipoDelVerdetto::Refused:
      outcome.excluded_devices.push_back(member.device);
      outcome.refusal_texts.push_back(verdict.text);
      return false;
    case TipoDelVerdetto::Unverified:
      outcome.excluded_devices.push_back(member.device);
      push_event(engine, eventi::KtFailure{"«" + member.label +
                                           "» compare in un gruppo e non si e potuto verificare che quel nome sia "
                                           "suo: " +
                                           verdict.text});
      return false;
    case TipoDelVerdetto::Deferred:
      annota(esecuzione::Livello::Info, "foglia sospesa: controllo non riuscito", {{"perche", verdict.text}});
      outcome.excluded_devices.push_back(member.device);
      outcome.deferred_devices.push_back(member.device);
      return verdict.server_refused;
  }
  return false;
}

boost::asio::awaitable<LeafBatchOutcome> verify_new_leaves(Engine& engine, std::vector<mls::LeafMember> leaves,
                                                           std::vector<protocol::MemberRef> members) {
  auto own = load_own_identity(engine);
  // Known means our own address or one that another device in `members` already has. The leaf's
  // own device is left out of the comparison, since `members` may contain the new leaf itself and
  // it would vouch for itself.
  auto known = [&](const protocol::MemberRef& m) {
    if (own && m.address == own->address) return true;
    return std::ranges::any_of(members, [&](const auto& r) { return r.address == m.address && r.device != m.device; });
  };
  // Known people go first because a refusal by the service postpones later checks. The sort is
  // stable: stranger X, known Y, stranger Z become Y, X, Z.
  std::ranges::stable_sort(leaves, std::less<>{}, [&](const mls::LeafMember& l) { return known(l.member) ? 0 : 1; });
  LeafBatchOutcome outcome;
  bool may_ask_service = true;
  for (auto& leaf : leaves) {
    // Copied before the leaf is moved into the check, because the collecting step still needs it.
    const auto member = leaf.member;
    auto v = co_await verify_leaf_identity(engine, std::move(leaf), may_ask_service);
    // Once cleared, the flag stays cleared. If the second of four leaves meets a 503, the last two
    // can still be accepted from local data, but a device list check through the service is
    // postponed.
    if (collect_leaf_verdict(outcome, engine, member, v)) may_ask_service = false;
  }
  co_return outcome;
}

}  // namespace qv::client::gruppi
