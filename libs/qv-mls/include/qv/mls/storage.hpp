#pragma once
// The member's storage: every group's state, the KeyPackages waiting to be used and their
// private keys, as byte-string keys to byte-string values behind a read-write lock. The
// whole map serialises to one byte string, which the client seals.
//
// A group's entries are keyed by an ASCII label followed by the group id as a JSON array
// of its bytes, so that a caller can tell which group an entry belongs to. This layout is a
// format of record: stored states are merged across processes by it, so a label is only ever
// added to kGroupLabels, never renamed or dropped.

#include <expected>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"

namespace qv::mls {

namespace storage_label {
inline constexpr std::string_view kGroupState = "group_state";
inline constexpr std::string_view kRatchetTree = "ratchet_tree";
inline constexpr std::string_view kKeyPackage = "key_package";
// Present once a commit took this member out of the group.
inline constexpr std::string_view kInactive = "group_inactive";
// Every label under which a group's state is kept; any other key is outside every group.
inline constexpr std::string_view kGroupLabels[] = {kGroupState, kRatchetTree, kInactive};
}  // namespace storage_label

class Storage {
 public:
  // Values hold private keys: they are wiped when replaced or dropped.
  using Map = std::map<Bytes, SecretBytes>;

  Storage() = default;
  explicit Storage(Map entries) : entries_(std::move(entries)) {}

  std::optional<SecretBytes> get(ByteView key) const;
  void put(Bytes key, SecretBytes value);
  void erase(ByteView key);
  // Drops every entry of the group.
  void erase_group(ByteView group_id);
  Map entries() const;
  void replace(Map entries);

  [[nodiscard]] std::expected<SecretBytes, MlsError> serialize() const;
  [[nodiscard]] static std::expected<Map, MlsError> deserialize(ByteView bytes);

 private:
  mutable std::shared_mutex mutex_;
  Map entries_;
};

// The key of a group's entry under one of the group labels.
Bytes group_key(std::string_view label, ByteView group_id);
// The group id of a group's entry; none for any other key.
std::optional<Bytes> group_id_of_key(ByteView key);
Bytes key_package_key(ByteView reference);

}  // namespace qv::mls
