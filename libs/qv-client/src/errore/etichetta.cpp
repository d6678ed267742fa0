/*
 * Makes the label shown for a peer: an address or a placeholder username becomes a fixed prefix
 * and a short tag, and any other text comes back unchanged.
 */
#include "qv/client/errore/etichetta.hpp"

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client {

namespace {
constexpr std::string_view kSconosciuto = "Sconosciuto · ";
constexpr std::size_t kCifreDelSegno = 6;
}  // namespace

std::string peer_label(std::string_view peer) {
  if (auto address = protocol::parse_address(peer)) {
    return std::string(kSconosciuto) + protocol::placeholder_tag_for_address(*address);
  }
  auto name = protocol::normalize_username(peer);
  if (name && protocol::looks_like_placeholder(*name)) {
    auto dot = name->rfind('.');
    // The tag is cut from what follows the last dot, or from the whole name without one:
    // "12345678" gives "123456", and a shorter tail is taken whole.
    std::string_view after = dot == std::string::npos ? std::string_view(*name) : std::string_view(*name).substr(dot + 1);
    return std::string(kSconosciuto) + std::string(after.substr(0, kCifreDelSegno));
  }
  return std::string(peer);
}

}  // namespace qv::client
