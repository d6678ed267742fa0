/*
 * Settles which identity is an account's current one, starting from a key that is claimed or
 * already held. A claim equal to the recorded key needs only the signed device list, with one key
 * refresh if that list refuses it. Any other claim is first walked along the account's logged
 * chain, and the list is then checked under the key the walk ends on. Most failures come back as
 * errors; the two lookups with an optional result answer empty instead.
 */
#include "chiavi/identita.hpp"

#include "chiavi/cambi_chiave.hpp"
#include "chiavi/registro_chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/dispositivi.hpp"

namespace qv::client {
namespace {

// The store lock ends on return, so the calling coroutine does not carry it across a suspension.
std::expected<std::optional<protocol::Contact>, ClientError> contatto_di(Engine& engine,
                                                                        const protocol::IdentityAddress& address) {
  auto store = engine.store.lock();
  auto letto = store::get_contact(*store, address);
  if (!letto) return std::unexpected(client_error_from_store(letto.error()));
  return std::move(*letto);
}

// The account's list as the service serves it now, refused with its reason unless it is the
// account's, signed by the chain's current key and no step back from the list kept.
boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> served_list_under_chain(
    Engine& engine, const protocol::IdentityAddress& address, const CatenaVerificata& chain,
    const protocol::SignedDeviceList* kept) {
  auto servita = co_await trasporto::fetch_device_list_of(*engine.net, address.aci.text());
  if (!servita) co_return std::unexpected(client_error_from_api(servita.error()));
  if (!(servita->address == address)) {
    co_return chiavi::elenco_rifiutato("l'elenco dei dispositivi servito e' di un altro indirizzo");
  }
  if (auto ok = protocol::check_device_list_update(*servita, chain.current_key, kept); !ok) {
    co_return std::unexpected(device_list_error(ok.error()));
  }
  co_return std::move(*servita);
}

}  // namespace

std::expected<std::optional<protocol::IdentityPublic>, ClientError> recorded_identity(
    Engine& engine, const protocol::IdentityAddress& address) {
  auto store = engine.store.lock();
  auto della_testa = store::catena_account_identita_get(*store, address);
  if (!della_testa) return std::unexpected(client_error_from_store(della_testa.error()));
  // The identity kept for the account's chain wins; the contact's is read only when there is none.
  // Having neither is an empty optional, not an error.
  if (*della_testa) return std::move(*della_testa);
  auto contatto = store::get_contact(*store, address);
  if (!contatto) return std::unexpected(client_error_from_store(contatto.error()));
  if (!*contatto) return std::nullopt;
  return (*contatto)->identity;
}

// The order matters: the served history is checked against the remembered head, the chain goes
// through accept_contact_chain, and only then is the anchor placed on it. The anchor may be the
// current key, an earlier account key or a device's key; the answer is the account's current
// identity or a refusal.
boost::asio::awaitable<std::expected<protocol::IdentityPublic, ClientError>> walk_chain_from_anchor(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic anchor, StoriaAccount history) {
  auto memoria = load_peer_chain_memory(engine, address);
  if (!memoria) co_return std::unexpected(std::move(memoria).error());
  auto contatto = contatto_di(engine, address);
  if (!contatto) co_return std::unexpected(std::move(contatto).error());
  auto chain = check_served_chain(address, head_of(*memoria), history, chain_now_ms(engine));
  if (!chain) {
    // Only a stored contact has a key change to record; for other accounts the refusal is all that
    // happens.
    if (*contatto) record_unauthorized_key_change(engine, **contatto, chain.error());
    co_return chiavi::elenco_rifiutato("la catena dell'account non regge: " + chain.error());
  }
  QV_CO_TRY_VOID(accept_contact_chain(engine, address, *contatto, *chain));
  // Points into memoria and later perhaps into servita. Both live in the coroutine's frame, so the
  // pointer stays valid across the suspensions.
  const auto* lista = memoria->device_list ? &*memoria->device_list : nullptr;
  auto posizione = locate_known_key(address, anchor.verifying, lista, *chain);
  std::optional<protocol::SignedDeviceList> servita;
  if (!posizione) {
    // A device key of an account we keep no list for (a group member who is no contact), or
    // one newer than the list we keep: the served list places it once the chain's current key
    // has signed it.
    auto letta = co_await served_list_under_chain(engine, address, *chain, lista);
    if (!letta) co_return std::unexpected(std::move(letta).error());
    servita = std::move(*letta);
    lista = &*servita;
    // Second and last try, against the list just served; a key still unplaced is refused below.
    posizione = locate_known_key(address, anchor.verifying, lista, *chain);
  }
  if (!posizione) co_return chiavi::elenco_rifiutato("l'ancora non porta alla chiave corrente dell'account: " + posizione.error());
  if (*posizione == PosizioneDellaChiave::Current) co_return anchor;
  // An earlier account key or a device's key: what counts from here on is the account's own.
  if (chain->last_identity) co_return *chain->last_identity;
  if (*posizione == PosizioneDellaChiave::DeviceKey) {
    // The list that placed the device is signed by the current key: its entry under that key is
    // the account's whole identity.
    if (auto account = protocol::identity_with_key(*lista, chain->current_key)) co_return *account;
  }
  // Reached when the chain gives a current key but no whole identity, and either the anchor is not
  // a device's key or the list has no entry under the current key.
  co_return chiavi::elenco_rifiutato("la catena non porta un'identita' intera");
}

boost::asio::awaitable<std::optional<Key32>> verified_account_key(Engine& engine, protocol::IdentityAddress address) {
  auto storia = co_await log_history_for_account(engine, address);
  // History not read, no logged keys and a chain that does not hold all give the same empty
  // answer; the caller cannot tell them apart.
  if (!storia || storia->log_keys.empty()) co_return std::nullopt;
  auto chain = protocol::check_chain_against_registry(address, storia->log_keys, storia->atti, chain_now_ms(engine));
  if (!chain) co_return std::nullopt;
  co_return chain->current_key;
}

boost::asio::awaitable<std::optional<protocol::IdentityPublic>> account_key_of_list(Engine& engine,
                                                                                    protocol::SignedDeviceList list) {
  // An entry whose own key signed the list settles the question without the log. Failing that, the
  // chain's last identity is taken, but only if its key verifies this same list.
  for (const auto& e : list.devices) {
    if (protocol::verify_device_list(list, e.identity.verifying)) co_return e.identity;
  }
  auto storia = co_await log_history_for_account(engine, list.address);
  if (!storia) co_return std::nullopt;
  auto chain =
      protocol::check_chain_against_registry(list.address, storia->log_keys, storia->atti, chain_now_ms(engine));
  if (!chain || !chain->last_identity || !protocol::verify_device_list(list, chain->last_identity->verifying)) {
    co_return std::nullopt;
  }
  co_return chain->last_identity;
}

boost::asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> check_key_in_device_list(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic identity,
    std::optional<protocol::SignedDeviceList> last_seen) {
  auto lista = co_await trasporto::check_invite_key(*engine.net, address, identity, std::move(last_seen));
  if (!lista) co_return std::unexpected(client_error_from_api(lista.error()));
  co_return std::move(*lista);
}

boost::asio::awaitable<std::expected<IdentitaProvata, ClientError>> check_peer_chain(
    Engine& engine, protocol::IdentityAddress address, protocol::IdentityPublic claimed,
    std::optional<protocol::SignedDeviceList> last_seen) {
  auto registrata = recorded_identity(engine, address);
  if (!registrata) co_return std::unexpected(std::move(registrata).error());
  if (*registrata && (*registrata)->verifying == claimed.verifying) {
    // last_seen is copied because the check after a refresh needs it again.
    auto lista = co_await check_key_in_device_list(engine, address, claimed, last_seen);
    if (lista) co_return IdentitaProvata{std::move(*lista), claimed};
    // Only a refusal of the device list suggests that the account key moved. Another error goes
    // back at once, without a refresh.
    if (lista.error().codice() != Codice::elenco_dispositivi) co_return std::unexpected(std::move(lista).error());
    auto rinfrescata = co_await refresh_contact_key(engine, address, claimed.verifying);
    if (!rinfrescata) co_return std::unexpected(std::move(rinfrescata).error());
    // No newer key was found, so the first refusal stands and is what the caller gets.
    if (!rinfrescata->changed) co_return std::unexpected(std::move(lista).error());
    auto nuova = co_await check_key_in_device_list(engine, address, *rinfrescata->identity, last_seen);
    if (!nuova) co_return std::unexpected(std::move(nuova).error());
    co_return IdentitaProvata{std::move(*nuova), *rinfrescata->identity};
  }
  auto storia = co_await log_history_for_account(engine, address);
  if (!storia) {
    // No verdict: the list alone would be a list the claimed key vouches for by itself.
    chiavi::avvisa("catena dell'account non letta: l'identita' resta da provare", error_text(storia.error()));
    co_return std::unexpected(std::move(storia).error());
  }
  auto corrente = co_await walk_chain_from_anchor(engine, address, claimed, std::move(*storia));
  if (!corrente) co_return std::unexpected(std::move(corrente).error());
  // The list is checked under the key the walk led to, so a claim made with an earlier key or a
  // device's key comes back as the current identity.
  auto lista = co_await check_key_in_device_list(engine, address, *corrente, std::move(last_seen));
  if (!lista) co_return std::unexpected(std::move(lista).error());
  co_return IdentitaProvata{std::move(*lista), *corrente};
}

}  // namespace qv::client
