/*
 * Tells from the store whether an access key is held for a peer, and returns only yes or no, not
 * the key.
 */
#include "qv/client/facciata/consegna_sigillata.hpp"

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<bool, ClientError> sealed_delivery(Client& client, std::string_view peer) {
  auto indirizzo = parse_address(peer);
  if (!indirizzo) return std::unexpected(indirizzo.error());
  return store_entry(engine_of(client), [&](store::Store& store) -> std::expected<bool, ClientError> {
    auto chiave = facciata::mappato(store::peer_access_key_get(store, *indirizzo));
    // A failed read stays an error; false means only that the store answered and had no key.
    if (!chiave) return std::unexpected(chiave.error());
    return chiave->has_value();
  });
}

}  // namespace qv::client
