/*
 * Hashes a chat's kind and identifier into a hex name, singly or for whole lists.
 */
#include "nucleo/digesti.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::desktop {

std::string chat_digest(TipoDiChat tipo, std::string_view identificatore) {
  // The prefix is hashed too, so the same identifier used by a person and by a group gives two
  // different digests.
  std::string testo = tipo == TipoDiChat::Persona ? "persona:" : "gruppo:";
  testo += identificatore;
  return to_hex(crypto::sha256(as_bytes(testo)));
}

// Repeats are kept: a peer in both conversazioni and recisi yields its digest twice.
std::vector<std::string> chat_digests(const std::vector<std::string>& conversazioni,
                                      const std::vector<std::string>& recisi, const std::vector<std::string>& gruppi) {
  std::vector<std::string> digesti;
  digesti.reserve(conversazioni.size() + recisi.size() + gruppi.size());
  for (const auto* persone : {&conversazioni, &recisi}) {
    for (const auto& peer : *persone) digesti.push_back(chat_digest(TipoDiChat::Persona, peer));
  }
  for (const auto& gruppo : gruppi) digesti.push_back(chat_digest(TipoDiChat::Gruppo, gruppo));
  return digesti;
}

}  // namespace qv::desktop
