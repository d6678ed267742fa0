/*
 * Asks the engine for the readers card and blocks the calling thread until it is built.
 */
#include "qv/client/facciata/chi_legge.hpp"

#include <optional>
#include <string>

#include "qv/client/client.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<ReadersCard, ClientError> who_reads(Client& client, std::string_view peer) {
  const auto nome = regole::trim_white_space(peer);
  std::optional<std::string> con;
  // A name of white space alone counts as none, so the card is then built without a peer.
  if (!nome.empty()) con = std::string(nome);
  return esecuzione::block_on(client.runtime(), build_readers_card(engine_of(client), std::move(con)));
}

}  // namespace qv::client
