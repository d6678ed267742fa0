#pragma once
// The service's replies that carry the transparency log: an account's history, the auditors'
// tree heads, and a peer's key bundles with the log entry that vouches for them. Read as
// served; their checks belong to the key directory.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"

namespace qv::protocol {

struct KtHistoryResponse {
  KtLabel label;
  // Each entry with its leaf index in the tree.
  std::vector<std::pair<std::uint64_t, LogEntry>> entries;
  std::string root;
  std::uint64_t size = 0;
  // One per entry, in the same order; an older service sends none.
  std::optional<std::vector<InclusionProof>> prove;
  // The label's account chain; none counts as empty.
  std::optional<std::vector<AttoCatena>> atti;

  bool operator==(const KtHistoryResponse&) const = default;
};

struct SthResponse {
  std::uint64_t size = 0;
  // One head per auditor, with the auditor's key.
  std::vector<std::pair<Key32, SignedTreeHead>> heads;

  bool operator==(const SthResponse&) const = default;
};

struct KeyBundleResponse {
  std::vector<PreKeyBundle> bundles;
  LogEntry kt_entry;
  InclusionProof kt_proof;
  std::string kt_root;
  SignedDeviceList device_list;
  std::optional<std::string> access_key;

  bool operator==(const KeyBundleResponse&) const = default;
};

// The key fetch by ACI: no log evidence, the caller holds the identity it checks against.
struct BundleSenzaNomeResponse {
  std::vector<PreKeyBundle> bundles;
  SignedDeviceList device_list;
  std::optional<std::string> access_key;

  bool operator==(const BundleSenzaNomeResponse&) const = default;
};

}  // namespace qv::protocol
