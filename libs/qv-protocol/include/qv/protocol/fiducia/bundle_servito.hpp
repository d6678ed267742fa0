#pragma once
// The checks of a peer's served key reply that need nothing but the reply: the chain of trust
// from the log entry, which binds the user name to an account key, through the device list
// that key signed, to each bundle, which belongs to a listed, unrevoked device with the
// identity the list gives it. The log's consistency and attestation, which ask the service,
// run between the two halves.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"

namespace qv::protocol {

struct BundleRifiutato {
  enum class Specie : std::uint8_t { KeyTransparency, ElencoDispositivi };
  Specie specie = Specie::KeyTransparency;
  std::string testo;
  // The device list's own refusal, carried whole.
  std::optional<ProtocolError> elenco;
};

// The entry is this user's, some bundle came, and the entry is in the tree of `root`.
[[nodiscard]] std::expected<void, BundleRifiutato> check_served_entry(const KeyBundleResponse& reply,
                                                                      std::string_view username,
                                                                      const Digest32& root);
// The list is signed by the entry's key and moves on from `previous`, every bundle belongs to
// it, and the entry's key is one of its devices (revoked ones too) or re-entered from one.
[[nodiscard]] std::expected<void, BundleRifiutato> check_served_keys(const KeyBundleResponse& reply,
                                                                     const SignedDeviceList* previous);
// Each bundle, in order: of the list's account, of an active listed device (the first entry
// of its id), with that entry's identity, and both prekey signatures good.
[[nodiscard]] std::expected<void, BundleRifiutato> check_bundles_of_list(const std::vector<PreKeyBundle>& bundles,
                                                                         const SignedDeviceList& list);

}  // namespace qv::protocol
