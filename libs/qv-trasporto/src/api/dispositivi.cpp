/*
 * Fetches and publishes signed device lists, and checks that an invite key belongs to an active
 * device of the expected address. The fetching functions only decode what the server sends; trust
 * comes from check_list_of_identity, which check_invite_key runs on a fresh list before returning
 * it.
 */
#include "qv/trasporto/api/dispositivi.hpp"

#include "api/invio.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;
using protocol::SignedDeviceList;

asio::awaitable<std::expected<SignedDeviceList, ErroreApi>> fetch_device_list_of(NetClient& client, std::string aci) {
  auto r = invio::richiesta(client, HttpMethod::Get, "/v1/devices", true);
  r.richiesta = with_query_pair(std::move(r.richiesta), "aci", aci);
  co_return invio::record<SignedDeviceList>(co_await api_request(client, std::move(r)));
}

// The username travels in a header, so it does not appear in the url. The list returned is decoded
// but not yet checked against any identity.
asio::awaitable<std::expected<SignedDeviceList, ErroreApi>> get_with_user_header(NetClient& client, std::string path,
                                                                                std::string username,
                                                                                bool skip_sign_guard) {
  auto r = invio::richiesta(client, HttpMethod::Get, path, skip_sign_guard);
  r.richiesta = with_header(std::move(r.richiesta), "x-qv-utente", std::move(username));
  co_return invio::record<SignedDeviceList>(co_await api_request(client, std::move(r)));
}

asio::awaitable<std::expected<void, ErroreApi>> publish_device_list(NetClient& client, const SignedDeviceList& list,
                                                                   std::optional<protocol::Cofirma> cofirma) {
  const auto corpo = protocol::json::to_json(protocol::PubblicaElenco{list, std::move(cofirma)});
  co_return invio::qualsiasi(co_await api_request(client, invio::post_json(client, "/v1/devices", corpo, false)));
}

// Runs three checks and stops at the first failure: the address, then the validity of the update,
// then the presence of the key. The device lookup comes last, so it reads only a list that has
// already been verified.
std::expected<void, ErroreApi> check_list_of_identity(const SignedDeviceList& list,
                                                      const protocol::IdentityAddress& address,
                                                      const protocol::IdentityPublic& identity,
                                                      const SignedDeviceList* previous) {
  // A correctly signed list of someone else must not pass for this contact's.
  if (!(list.address == address)) {
    return std::unexpected(ErroreApi::elenco_dispositivi("l'elenco dei dispositivi e di un altro indirizzo"));
  }
  // previous may be null, when no earlier list is known; otherwise the new list is checked as its
  // successor.
  if (auto ok = protocol::check_device_list_update(list, identity.verifying, previous); !ok) {
    return std::unexpected(ErroreApi::elenco_dispositivi(ok.error()));
  }
  // A valid list can still lack the key, for example when an old invite names a device since
  // revoked.
  if (!protocol::device_list_has_device(list, identity)) {
    return std::unexpected(ErroreApi::elenco_dispositivi(
        "la chiave dell'invito non appartiene a nessun dispositivo attivo: il link e vecchio, oppure quel dispositivo "
        "e stato revocato"));
  }
  return {};
}

asio::awaitable<std::expected<SignedDeviceList, ErroreApi>> check_invite_key(
    NetClient& client, protocol::IdentityAddress address, protocol::IdentityPublic invite_key,
    std::optional<SignedDeviceList> previous) {
  auto elenco = co_await fetch_device_list_of(client, address.aci.text());
  if (!elenco) co_return std::unexpected(std::move(elenco).error());
  // The optional becomes a null pointer when there is no earlier list. previous lives in this
  // coroutine's frame, so the pointer holds for the call.
  if (auto ok = check_list_of_identity(*elenco, address, invite_key, previous ? &*previous : nullptr); !ok) {
    co_return std::unexpected(std::move(ok).error());
  }
  co_return std::move(*elenco);
}

}  // namespace qv::trasporto
