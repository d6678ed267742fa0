#include "qv/protocol/comune/labels.hpp"

#include <array>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::protocol {
namespace {

constexpr std::array<std::string_view, kKdfLabelCount> kTexts = {
    "morvane/v1/pqxdh-root",         "morvane/v1/root-chain",
    "morvane/v1/root-chain-pq",      "morvane/v1/chain-key",
    "morvane/v1/message-key",        "morvane/v1/header-key",
    "morvane/v1/safety-number",      "morvane/v1/local-store",
    "morvane/v1/franking",           "morvane/v1/invite-link",
    "morvane/v1/sealed-sender",      "morvane/v1/id-sessione",
    "morvane/v1/messa-in-servizio",  "morvane/v1/backup-dell-account",
    "morvane/v1/rubrica-sul-server", "morvane/v1/diretta-annuncio",
    "morvane/v1/diretta-biglietto",  "morvane/v1/diretta-firma",
    "morvane/v1/avvicina-sas",       "morvane/v1/avvicina-canale",
    "morvane/v1/custode-azzera",
};

}  // namespace

std::string_view label_text(KdfLabel label) { return kTexts[static_cast<std::size_t>(label)]; }

Key32 hmac_label(const Key32& key, KdfLabel label, ByteView data) {
  auto text = label_text(label);
  SecretBytes message;
  message.reserve(text.size() + data.size() + 2);
  message.insert(message.end(), text.begin(), text.end());
  message.push_back(0x00);
  message.insert(message.end(), data.begin(), data.end());
  message.push_back(0x01);
  return crypto::hmac_sha256(key, message);
}

}  // namespace qv::protocol
