/*
 * Finds a peer given by name or address and opens sessions with those of its devices that have
 * none. resolve_peer_keys leads the path: it reads what is known, fetches the bundles, refuses cut
 * contacts, opens the sessions, applies the realm's policy, checks a changed key and the log's
 * entry, and passes everything to commit_resolution as the last step. For a reply by name the
 * sessions are opened while the reply is still being verified, and used only once it is. The
 * helpers here take the store's lock for single reads or writes and release it before the next
 * co_await.
 */
#include "chiavi/risoluzione.hpp"

#include <algorithm>

#include "chiavi/cambi_chiave.hpp"
#include "chiavi/commit.hpp"
#include "chiavi/pacchetti.hpp"
#include "chiavi/policy.hpp"
#include "chiavi/sessioni_nuove.hpp"
#include "chiavi/storia_kt.hpp"
#include "qv/client/engine.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "errore/esiti.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {
namespace {

using protocol::IdentityAddress;
using protocol::SignedDeviceList;

// The answer of either fetch, with the log's checkpoint when it came by username.
struct PacchettiServiti {
  std::vector<protocol::PreKeyBundle> bundles;
  SignedDeviceList device_list;
  // Still the server's text; chiave_di_accesso decodes it.
  std::optional<std::string> access_key;
  // Empty for a fetch by address, and it is this that later decides whether a log entry is
  // verified.
  std::optional<CheckpointKt> served;
  // Whether the log proved consistent with the checkpoint already held. For a lookup by name,
  // false raises the first-sighting event.
  bool log_anchored = false;
  // By name: the log's key for it, which the checks found the list signed with.
  std::optional<Key32> logged_key{};
};

// Both are empty for a peer never stored. A contact may also be there without a device list.
struct Conosciuto {
  std::optional<protocol::Contact> contact;
  std::optional<SignedDeviceList> device_list;
};

// The row filed under the address, else the oldest under the name: only those rows are opened,
// not the whole book.
std::expected<Conosciuto, ClientError> contatto_del_pari(Engine& engine, const PeerRef& peer) {
  auto store = engine.store.lock();
  std::optional<protocol::Contact> trovato;
  if (const auto* a = peer.as_address()) {
    auto letto = store::get_contact(*store, *a);
    if (!letto) return from_store(letto.error());
    trovato = std::move(*letto);
  } else {
    auto omonimi = store::contacts_named(*store, *peer.as_username());
    if (!omonimi) return from_store(omonimi.error());
    if (!omonimi->empty()) trovato = std::move(omonimi->front());
  }
  if (!trovato) return Conosciuto{};
  // Read under the same lock as the contact, so the two belong to the same moment.
  auto elenco = stored_device_list(*store, trovato->address);
  if (!elenco) return from_store(elenco.error());
  return Conosciuto{std::move(*trovato), std::move(*elenco)};
}

PacchettiServiti dal_fetch_per_indirizzo(protocol::BundleSenzaNomeResponse r) {
  // Neither a checkpoint nor a logged key: the account's key must then be worked out from the
  // list, and there is no log entry to verify.
  return {std::move(r.bundles), std::move(r.device_list), std::move(r.access_key), std::nullopt, false};
}

boost::asio::awaitable<std::expected<PacchettiServiti, ClientError>> per_indirizzo(
    Engine& engine, IdentityAddress address, protocol::IdentityPublic identity,
    std::optional<SignedDeviceList> last_seen) {
  auto r = co_await fetch_peer_bundles(engine, std::move(address), identity, std::move(last_seen));
  if (!r) co_return std::unexpected(std::move(r).error());
  co_return dal_fetch_per_indirizzo(std::move(*r));
}

boost::asio::awaitable<std::expected<PacchettiServiti, ClientError>> pacchetti_per_nome(
    Engine& engine, std::optional<CheckpointKt> checkpoint, std::string username,
    std::optional<SignedDeviceList> last_seen, const trasporto::BesideTheChecks& beside) {
  const std::uint64_t quorum = auditor_quorum(engine);
  // beside is held by reference through the whole fetch, so the caller must keep it alive until
  // this coroutine ends.
  auto r = co_await trasporto::fetch_key_bundles(checkpoint, *engine.net, engine.config.auditor_keys,
                                                 std::move(username), std::move(last_seen), quorum, beside);
  if (!r) co_return std::unexpected(client_error_from_api(r.error()));
  // The tree size and root of this reply, kept so that resolve_peer_keys can verify them against
  // the checkpoint it started from.
  CheckpointKt servito{r->tree_size, std::move(r->root)};
  co_return PacchettiServiti{std::move(r->bundles), std::move(r->device_list), std::move(r->access_key), std::move(servito),
                      r->consistent_with_checkpoint, r->logged_key};
}

// Our own name must answer with a list our account key signed, or the key our chain moved to.
boost::asio::awaitable<std::expected<void, ClientError>> nostro_nome(Engine& engine, const IdentityAddress& own_address,
                                                                     const SignedDeviceList& list) {
  auto chiave = [&] {
    auto store = engine.store.lock();
    return store::chiave_account_get(*store);
  }();
  if (!chiave || !*chiave) co_return std::expected<void, ClientError>{};
  const bool nostro = list.address == own_address;
  // The usual case: a list at our address signed with the key we hold needs no request to the
  // chain.
  if (nostro && protocol::verify_device_list(list, **chiave)) co_return std::expected<void, ClientError>{};
  auto ruotata = co_await own_account_key_from_chain(engine, own_address, **chiave);
  // Covers an account key rotated since ours was stored. A list at another address fails here
  // whatever key the chain gives.
  if (nostro && ruotata && protocol::verify_device_list(list, *ruotata)) co_return std::expected<void, ClientError>{};
  co_return std::unexpected(errore<Codice::key_transparency>(
      "il registro attribuisce al nostro nome un elenco che la chiave del nostro account non ha firmato"));
}

// A missing key and one that does not decode to 32 bytes both give nothing: the resolution goes on
// without an access key instead of failing.
std::optional<Key32> chiave_di_accesso(const std::optional<std::string>& testo) {
  if (!testo) return std::nullopt;
  return from_hex_fixed<32>(*testo);
}

// Runs one step under the store's lock and converts its error. The step must not take the lock
// again. T cannot be void, since the value is moved out, so a step with nothing to return uses
// std::monostate.
template <class T>
std::expected<T, ClientError> sotto_il_magazzino(Engine& engine, auto&& passo) {
  auto store = engine.store.lock();
  auto r = passo(*store);
  if (!r) return from_store(r.error());
  return std::move(*r);
}

std::expected<std::vector<Uuid>, ClientError> devices_with_session(Engine& engine, const IdentityAddress& address) {
  return sotto_il_magazzino<std::vector<Uuid>>(engine, [&](store::Store& s) { return store::session_device_ids(s, address); });
}

// The sessions a reply by name opens, opened on the worker pool while the reply is verified: they
// stand only for the devices that had a session then, and only once the reply is verified.
struct SessioniInAnticipo {
  // Kept to be compared with a later reading: the sessions opened ahead fit only this set of
  // devices.
  std::vector<Uuid> esistenti;
  std::expected<SessioniAperte, ClientError> aperte;
};

// The identity the log names for the account, as its list holds it: the key a new contact is
// stored under, whose half of the safety number is worked out from here, unverified. Should the
// checks refuse the reply, or the account key turn out another, the half is only never used.
void work_out_logged_half_ahead(const protocol::KeyBundleResponse& reply) {
  if (auto identity = protocol::identity_with_key(reply.device_list, reply.kt_entry.identity)) {
    work_out_safety_number_half_ahead(reply.device_list.address, std::move(*identity));
  }
}

// Builds the callback that runs beside the reply's verification. It captures by reference, so the
// engine, anticipo, the excluded device and our own address and identity must outlive the fetch;
// resolve_peer_keys keeps them in its frame. number_ahead is captured by value because it is a
// parameter of this function and ends when it returns.
trasporto::BesideTheChecks open_sessions_beside(Engine& engine, std::optional<SessioniInAnticipo>& anticipo,
                                                const std::optional<Uuid>& excluded_device,
                                                const IdentityAddress& own_address, const store::Identity& own_identity,
                                                bool number_ahead) {
  return [&, number_ahead](const protocol::KeyBundleResponse& reply) -> boost::asio::awaitable<void> {
    if (number_ahead) work_out_logged_half_ahead(reply);
    auto esistenti = devices_with_session(engine, reply.device_list.address);
    // Opened after the checks instead, where the read's failure is told.
    if (!esistenti) co_return;
    auto aperte = co_await open_sessions_on_pool(reply.bundles, *esistenti, excluded_device, own_address, own_identity);
    // Filled only when the opening has finished, with its error if it failed. Until then anticipo
    // is empty, and the sessions are opened after the checks.
    anticipo.emplace(SessioniInAnticipo{std::move(*esistenti), std::move(aperte)});
  };
}

}  // namespace

std::string peer_label(const PeerRef& peer) {
  if (const auto* a = peer.as_address()) return protocol::address_to_text(*a);
  return *peer.as_username();
}

std::expected<std::vector<Uuid>, ClientError> devices_without_session(Engine& engine,
                                                                     const protocol::IdentityAddress& address,
                                                                     std::span<const Uuid> device_ids) {
  // Keeps the order and any repeats of device_ids: with devices 1, 2, 3 asked for and a session
  // held with 2, the result is 1, 3.
  auto con_sessione = devices_with_session(engine, address);
  if (!con_sessione) return std::unexpected(std::move(con_sessione).error());
  std::vector<Uuid> out;
  for (const auto& id : device_ids) {
    if (std::ranges::find(*con_sessione, id) == con_sessione->end()) out.push_back(id);
  }
  return out;
}

// The parameters are taken by value because they must last through every suspension, and the
// callback below refers to some of them. known_account_key is used only for a peer given by
// address: one given by placeholder is checked against its stored contact, one given by name
// against the log.
boost::asio::awaitable<Result<ResolvedPeer>> resolve_peer_keys(Engine& engine, PeerRef peer,
                                                  protocol::IdentityPublic known_account_key,
                                                  protocol::IdentityAddress own_address, store::Identity own_identity,
                                                  std::optional<Uuid> excluded_device, bool save_as_contact) {
  // Read once and used both for the fetch and for verify_log_entry, so the two steps measure from
  // the same checkpoint even if another resolution stores a newer one meanwhile.
  auto base = [&] {
    auto store = engine.store.lock();
    return stored_checkpoint(*store);
  }();
  if (!base) co_return std::unexpected(std::move(base).error());
  auto conosciuto = contatto_del_pari(engine, peer);
  if (!conosciuto) co_return std::unexpected(std::move(conosciuto).error());
  if (engine.config.auditor_keys.empty()) push_event(engine, eventi::KtNoAuditor{});
  std::optional<SessioniInAnticipo> anticipo;
  const std::string* nome = peer.as_username();
  // Must stay in this frame until the fetch ends. Half of the safety number is worked out ahead
  // only for a peer looked up by name and about to be saved as a contact.
  const auto beside =
      open_sessions_beside(engine, anticipo, excluded_device, own_address, own_identity, save_as_contact && nome);

  std::expected<PacchettiServiti, ClientError> risposta;
  if (const auto* indirizzo = peer.as_address()) {
    risposta =
        co_await per_indirizzo(engine, *indirizzo, known_account_key, conosciuto->device_list);
  } else if (protocol::looks_like_placeholder(*nome)) {
    // A placeholder is never looked up in the log: only a contact stored under it knows the account.
    if (!conosciuto->contact) co_return std::unexpected(errore<Codice::contatto_sconosciuto>(*nome));
    risposta = co_await per_indirizzo(engine, conosciuto->contact->address, conosciuto->contact->identity,
                                      conosciuto->device_list);
  } else {
    risposta = co_await pacchetti_per_nome(engine, *base, *nome, conosciuto->device_list, beside);
    // Looking up our own name is also a test of the log: the list it gives must be ours before the
    // resolution goes further.
    if (risposta && *nome == own_identity.username) {
      if (auto ok = co_await nostro_nome(engine, own_address, risposta->device_list); !ok) {
        co_return std::unexpected(std::move(ok).error());
      }
    }
    if (risposta && !risposta->log_anchored) push_event(engine, eventi::KtFirstSighting{});
  }
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  PacchettiServiti& pacchetti = *risposta;
  // A copy, because the device list is moved into the record to save while the address is needed
  // to the end.
  const IdentityAddress risolto = pacchetti.device_list.address;

  // Asked for the address the list gives and not for the peer as named, so a cut contact is
  // refused under a new name too.
  auto reciso = sotto_il_magazzino<bool>(
      engine, [&](store::Store& s) { return store::reciso_exists(s, protocol::address_to_text(risolto)); });
  if (!reciso) co_return std::unexpected(std::move(reciso).error());
  if (*reciso) {
    auto store = engine.store.lock();
    co_return std::unexpected(errore<Codice::contatto_reciso>(display_name_for_address(*store, risolto)));
  }

  // Read again after the network: sessions may have been made while the fetch was waiting.
  auto esistenti = devices_with_session(engine, risolto);
  if (!esistenti) co_return std::unexpected(std::move(esistenti).error());
  // The list found signed with the log's key names the account without checking the signature again.
  auto account_key =
      pacchetti.logged_key ? protocol::identity_with_key(pacchetti.device_list, *pacchetti.logged_key) : std::nullopt;
  // Comes into play for a fetch by address, or when the logged key gives no identity from the
  // list.
  if (!account_key) account_key = co_await account_key_of_list(engine, pacchetti.device_list);
  if (!account_key) {
    co_return std::unexpected(
        errore<Codice::elenco_dispositivi>("la chiave dell'account non si ricava dall'elenco ne' dalla catena"));
  }
  // The reply verified is the one the sessions were opened on while it was checked.
  auto aperte = anticipo && anticipo->esistenti == *esistenti
                    ? std::move(anticipo->aperte)
                    : open_sessions(pacchetti.bundles, *esistenti, excluded_device, own_address, own_identity);
  // An error from the sessions opened ahead surfaces here just like one from opening them now. The
  // early ones were taken only if the devices with a session are the same as then: if device 1 had
  // one and now 1 and 2 have, everything is opened afresh, so that 2 does not get a second
  // session.
  if (!aperte) co_return std::unexpected(std::move(aperte).error());
  const auto accesso = chiave_di_accesso(pacchetti.access_key);
  // A public realm has no tenant policy to apply. For the others this runs before the commit, so a
  // session the policy refuses is not saved, and it runs even when no session was opened.
  if (!own_address.realm.is_public()) {
    if (auto ok = co_await check_realm_policy(engine, own_address, aperte->sessions); !ok) {
      co_return std::unexpected(std::move(ok).error());
    }
  }

  // Every device either has a session already or was left out. commit_resolution is skipped: an
  // access key, if served, is all that gets written, and the peer is returned with no initial
  // messages.
  if (aperte->sessions.empty()) {
    if (accesso) {
      auto scritta = sotto_il_magazzino<std::monostate>(engine, [&](store::Store& s) -> store::Result<std::monostate> {
        QV_TRY_VOID(store::peer_access_key_put(s, risolto, *accesso,
                                               static_cast<std::int64_t>(engine.orologio->unix_ms()), false, false));
        return std::monostate{};
      });
      if (!scritta) co_return std::unexpected(std::move(scritta).error());
    }
    co_return ResolvedPeer{risolto, {}};
  }

  // There is a first session because the empty case returned above. Its parts are copied out now,
  // since prima refers into the vector that is moved into the record next.
  const auto& prima = aperte->sessions.front().session;
  PartiDellaSessione parti{prima.self_address, prima.self_identity, prima.peer, prima.peer_identity};
  // The fields are filled by position, so their order must follow the struct's. The std::nullopt
  // stands for log_check, set further down if the reply came with a checkpoint.
  RisoluzioneDaSalvare salvare{
      risolto,
      std::move(pacchetti.device_list),
      *account_key,
      std::move(aperte->sessions),
      std::move(aperte->initial_messages),
      accesso,
      std::nullopt,
      peer,
      save_as_contact,
      std::move(parti),
  };

  const auto& contatto = conosciuto->contact;
  // Only for a lookup by name that will be saved, and only if the stored contact sits at the
  // address found. When a name now leads to a different address, the stored key belongs to another
  // account and is not compared.
  if (save_as_contact && nome && contatto && contatto->address == risolto &&
      contatto->identity.verifying != account_key->verifying) {
    if (auto ok = co_await check_contact_key_change(engine, *contatto, *account_key); !ok) {
      co_return std::unexpected(std::move(ok).error());
    }
  }
  if (pacchetti.served) {
    // Verified before the commit, so what is saved as log_check has passed against the checkpoint
    // read at the start.
    auto visto = co_await verify_log_entry(engine, *base, *pacchetti.served);
    if (!visto) co_return std::unexpected(std::move(visto).error());
    salvare.log_check = ControlloDelRegistro{std::move(*visto), *pacchetti.served};
  }
  // The initial messages are handed out only after the commit succeeds, so no message goes back to
  // the caller for a session that was not saved.
  if (auto ok = co_await commit_resolution(engine, salvare); !ok) co_return std::unexpected(std::move(ok).error());
  co_return ResolvedPeer{risolto, std::move(salvare.initial_messages)};
}

// Needs the store already locked by the caller. The nickname wins, then the shown name, then a
// placeholder made from the address; a contact that cannot be read counts as none.
std::string display_name_for_address(store::Store& store, const protocol::IdentityAddress& address) {
  // Gives a view into the contact's own string, hence the copies into std::string before
  // returning. A name of spaces alone trims to nothing and is passed over: a nickname of two
  // spaces and a shown name " Anna " give "Anna".
  auto shown = [](const std::optional<std::string>& name) {
    return name ? regole::trim_white_space(*name) : std::string_view();
  };
  if (auto contact = store::get_contact(store, address); contact && *contact) {
    if (const auto nick = shown((*contact)->soprannome); !nick.empty()) return std::string(nick);
    // A name cut short is marked so, as every list of the window marks it.
    if (const auto name = shown((*contact)->nome_mostrato); !name.empty())
      return store::contact_name_cut(**contact) ? std::string(name) + "…" : std::string(name);
  }
  return protocol::placeholder_username_for_address(address);
}

}  // namespace qv::client
