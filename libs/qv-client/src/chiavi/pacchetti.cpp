/*
 * Fetches a peer's key bundles under the identity that stands for the account now. If the caller's
 * key is the recorded one, the fetch goes out directly and the key is refreshed only after a
 * device-list refusal. Otherwise the account's history is read first and the caller's key is
 * walked to the current one.
 */
#include "chiavi/pacchetti.hpp"

#include "chiavi/cambi_chiave.hpp"
#include "chiavi/identita.hpp"
#include "chiavi/registro_chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/trasporto/trasparenza/bundle.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

using protocol::BundleSenzaNomeResponse;

boost::asio::awaitable<Result<BundleSenzaNomeResponse>> fetch_bundles_by_aci(Engine& engine, protocol::IdentityAddress address,
                                                       protocol::IdentityPublic identity,
                                                       std::optional<protocol::SignedDeviceList> last_seen) {
  auto risposta = co_await trasporto::fetch_bundles_by_aci(*engine.net, std::move(address), identity,
                                                           std::move(last_seen));
  if (!risposta) co_return std::unexpected(client_error_from_api(risposta.error()));
  co_return std::move(*risposta);
}

boost::asio::awaitable<Result<BundleSenzaNomeResponse>> fetch_peer_bundles(Engine& engine, protocol::IdentityAddress address,
                                                     protocol::IdentityPublic expected,
                                                     std::optional<protocol::SignedDeviceList> last_seen) {
  auto registrata = recorded_identity(engine, address);
  if (!registrata) co_return std::unexpected(std::move(registrata).error());
  if (*registrata && (*registrata)->verifying == expected.verifying) {
    auto primo = co_await fetch_bundles_by_aci(engine, address, expected, last_seen);
    // Success and unrelated errors both end here; only a device-list refusal is worth a refresh.
    if (primo || primo.error().codice() != Codice::elenco_dispositivi) co_return primo;
    auto rinfrescata = co_await refresh_contact_key(engine, address, expected.verifying);
    if (!rinfrescata) co_return std::unexpected(std::move(rinfrescata).error());
    // Without a new key a second fetch would repeat the first, so the first refusal is returned.
    if (!rinfrescata->changed || !rinfrescata->identity) co_return primo;
    co_return co_await fetch_bundles_by_aci(engine, std::move(address), *rinfrescata->identity, std::move(last_seen));
  }
  auto storia = co_await log_history_for_account(engine, address);
  if (!storia) {
    // When a different identity is recorded, an unread history ends the call, since nothing links
    // the expected key to the account. Only an account with none recorded is tried with the
    // caller's key as it stands.
    if (*registrata) co_return std::unexpected(std::move(storia).error());
    chiavi::annota(esecuzione::Livello::Info, "catena dell'account non letta: si prova con l'ancora",
                   {{"errore", error_text(storia.error())}});
    co_return co_await fetch_bundles_by_aci(engine, std::move(address), expected, std::move(last_seen));
  }
  // The expected key may be an earlier one or a device's; the fetch below uses the current
  // identity that the walk returns.
  auto corrente = co_await walk_chain_from_anchor(engine, address, expected, std::move(*storia));
  if (!corrente) co_return std::unexpected(std::move(corrente).error());
  co_return co_await fetch_bundles_by_aci(engine, std::move(address), *corrente, std::move(last_seen));
}

}  // namespace qv::client
