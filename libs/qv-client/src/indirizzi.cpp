/*
 * Parses an address through the protocol library and turns a refusal into a `backup` client error
 * carrying its text.
 */
#include "qv/client/indirizzi.hpp"

#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client {

std::expected<protocol::IdentityAddress, ClientError> parse_address(std::string_view text) {
  auto address = protocol::parse_address(text);
  if (!address) return std::unexpected(errore<Codice::backup>(address.error().text()));
  return *address;
}

}  // namespace qv::client
