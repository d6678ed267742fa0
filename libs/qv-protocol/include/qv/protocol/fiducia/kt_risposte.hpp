#pragma once
// The service's replies that carry the transparency log: an account's history, the auditors'
// tree heads, and a peer's key bundles with the log entry that vouches for them. Read as
// served; their checks belong to the key directory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/json.hpp"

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

// JSON of the service's transparency replies.
namespace qv::protocol::json {

template <>
struct Record<KtHistoryResponse> {
  static constexpr std::string_view expecting = "struct KtHistoryResponse";
  static constexpr auto fields = Fields{
      field("label", &KtHistoryResponse::label),
      field("entries", &KtHistoryResponse::entries),
      field("root", &KtHistoryResponse::root),
      field("size", &KtHistoryResponse::size),
      field("prove", &KtHistoryResponse::prove, defaulted, omit_empty),
      field("atti", &KtHistoryResponse::atti, defaulted, omit_empty),
  };
};

template <>
struct Record<SthResponse> {
  static constexpr std::string_view expecting = "struct SthResponse";
  static constexpr auto fields = Fields{
      field("size", &SthResponse::size),
      field("heads", &SthResponse::heads),
  };
};

template <>
struct Record<KeyBundleResponse> {
  static constexpr std::string_view expecting = "struct KeyBundleResponse";
  static constexpr auto fields = Fields{
      field("bundles", &KeyBundleResponse::bundles),
      field("kt_entry", &KeyBundleResponse::kt_entry),
      field("kt_proof", &KeyBundleResponse::kt_proof),
      field("kt_root", &KeyBundleResponse::kt_root),
      field("device_list", &KeyBundleResponse::device_list),
      field("access_key", &KeyBundleResponse::access_key, defaulted),
  };
};

template <>
struct Record<BundleSenzaNomeResponse> {
  static constexpr std::string_view expecting = "struct BundleSenzaNomeResponse";
  static constexpr auto fields = Fields{
      field("bundles", &BundleSenzaNomeResponse::bundles),
      field("device_list", &BundleSenzaNomeResponse::device_list),
      field("access_key", &BundleSenzaNomeResponse::access_key),
  };
};

}  // namespace qv::protocol::json
