/*
 * Turns chat identifiers into keyed digests, singly or for three lists in one call. The list form
 * goes through the single form, so both give the same digest for the same key, kind and
 * identifier.
 */
#include "lib/digest_chat.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::desktop {

std::string chat_digest(const SecretKey32& chiave, TipoDiChat tipo, std::string_view identificativo) {
  // Person "a1" is hashed as "persona:a1" and group "a1" as "gruppo:a1", so equal identifiers of
  // different kinds stay apart.
  const std::string_view prefisso = tipo == TipoDiChat::Gruppo ? "gruppo:" : "persona:";
  return to_hex(crypto::hmac_sha256_concat(chiave.view(), {as_bytes(prefisso), as_bytes(identificativo)}));
}

std::vector<std::string> chat_digests(const SecretKey32& chiave, const std::vector<std::string>& conversazioni,
                                      const std::vector<std::string>& recisi, const std::vector<std::string>& gruppi) {
  std::vector<std::string> digest;
  digest.reserve(conversazioni.size() + recisi.size() + gruppi.size());
  for (const auto& c : conversazioni) digest.push_back(chat_digest(chiave, TipoDiChat::Persona, c));
  for (const auto& r : recisi) digest.push_back(chat_digest(chiave, TipoDiChat::Persona, r));
  for (const auto& g : gruppi) digest.push_back(chat_digest(chiave, TipoDiChat::Gruppo, g));
  return digest;
}

}  // namespace qv::desktop
