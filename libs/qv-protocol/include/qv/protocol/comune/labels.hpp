#pragma once
// The labels of the labelled MAC, in their fixed order.

#include <cstdint>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::protocol {

enum class KdfLabel : std::uint8_t {
  PqxdhRoot,
  RootChain,
  RootChainPq,
  ChainKey,
  MessageKey,
  HeaderKey,
  SafetyNumber,
  LocalStore,
  Franking,
  InviteLink,
  SealedSender,
  IdSessione,
  MessaInServizio,
  BackupDellAccount,
  RubricaSulServer,
  DirettaAnnuncio,
  DirettaBiglietto,
  DirettaFirma,
  AvvicinaSas,
  AvvicinaCanale,
  CustodeAzzera,
};

inline constexpr std::size_t kKdfLabelCount = 21;

std::string_view label_text(KdfLabel label);

// HMAC-SHA256 under the key over: label text, 0x00, data, 0x01 (the first HKDF-Expand block).
Key32 hmac_label(const Key32& key, KdfLabel label, ByteView data);

// hmac_label under one key and label for many short data, keyed once.
class LabelledMac {
 public:
  LabelledMac(const Key32& key, KdfLabel label) : mac_(key), label_(label) {}
  Key32 of(ByteView data) const;

 private:
  crypto::HmacSha256 mac_;
  KdfLabel label_;
};

}  // namespace qv::protocol
