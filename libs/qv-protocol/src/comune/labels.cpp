/*
 * Computes HMAC-SHA256 values bound to a purpose: a label's fixed text goes into the message ahead
 * of the data, so one key gives unrelated results for different labels. hmac_label takes the key
 * on each call and LabelledMac uses the MAC object it holds, but both build the message in
 * labelled.
 */
#include "qv/protocol/comune/labels.hpp"

#include <array>

#include "qv/crypto/hash.hpp"

namespace qv::protocol {
namespace {

// Indexed by the numeric value of KdfLabel, so the order here must follow the enum. Changing a
// text changes every key derived under it.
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

namespace {

template <class Mac>
Key32 labelled(KdfLabel label, ByteView data, Mac&& mac) {
  // No label text contains a zero byte, so the first zero marks where the label ends, whatever the
  // data holds.
  static constexpr std::uint8_t kSeparator = 0x00;
  static constexpr std::uint8_t kEnd = 0x01;
  return mac({as_bytes(label_text(label)), ByteView{&kSeparator, 1}, data, ByteView{&kEnd, 1}});
}

}  // namespace

Key32 hmac_label(const Key32& key, KdfLabel label, ByteView data) {
  return labelled(label, data,
                  [&](std::initializer_list<ByteView> parts) { return crypto::hmac_sha256_concat(key, parts); });
}

Key32 LabelledMac::of(ByteView data) const {
  return labelled(label_, data, [&](std::initializer_list<ByteView> parts) { return mac_.mac(parts); });
}

}  // namespace qv::protocol
