#pragma once
// An account's signed list of devices: the bytes its signatures cover, the rules by which a
// fetched list may replace the last one seen, and the lists made after a revocation or a
// re-entry.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

namespace qv::protocol {

struct DeviceEntry {
  Uuid id;
  IdentityPublic identity;
  std::string name;
  std::uint64_t added_at_ms = 0;
  // Absent while the device is active. Never 0: the signed bytes write an active entry's as 0,
  // so verification refuses a list that holds one.
  std::optional<std::uint64_t> revoked_at_ms;
  std::uint8_t specie = 0;
  // 0: the device declares no capabilities.
  std::uint64_t capacita = 0;

  bool active() const { return !revoked_at_ms; }
  bool operator==(const DeviceEntry&) const = default;
};

struct SignedDeviceList {
  IdentityAddress address;
  std::uint64_t epoch = 0;
  // Revoked devices stay; the order is signed.
  std::vector<DeviceEntry> devices;
  std::uint64_t issued_at_ms = 0;
  Sig64 signature{};
  // Over the capability masks; absent when no device declares one.
  std::optional<Sig64> firma_capacita;

  bool operator==(const SignedDeviceList&) const = default;
};

using DeviceRef = std::reference_wrapper<const DeviceEntry>;

Bytes device_list_transcript(const IdentityAddress& address, std::uint64_t epoch, std::span<const DeviceEntry> entries,
                             std::uint64_t issued_at_ms);
Bytes capacita_transcript(const IdentityAddress& address, std::uint64_t epoch, std::span<const DeviceEntry> entries,
                          std::uint64_t issued_at_ms, const Sig64& list_signature);

[[nodiscard]] std::expected<void, ProtocolError> verify_device_list(const SignedDeviceList& list, const Key32& account_key);
// The caller checks the fetched list's address against the account it expects.
[[nodiscard]] std::expected<void, ProtocolError> check_device_list_update(const SignedDeviceList& fetched, const Key32& account_key,
                                                            const SignedDeviceList* last_seen);

SignedDeviceList sign_device_list(const IdentityAddress& address, std::uint64_t epoch,
                                  std::vector<DeviceEntry> entries, std::uint64_t issued_at_ms,
                                  const SecretKey32& signing_seed);
[[nodiscard]] std::expected<SignedDeviceList, ProtocolError> revoke_device(const SignedDeviceList& list, const Uuid& device,
                                                             std::uint64_t at_ms, const SecretKey32& signing_seed);
// The account key is account_identity.verifying; signing_seed is its signing key.
[[nodiscard]] std::expected<SignedDeviceList, ProtocolError> device_list_for_rientro(const SignedDeviceList& current,
                                                                       const DeviceEntry& new_device,
                                                                       const IdentityPublic& account_identity,
                                                                       std::uint64_t at_ms,
                                                                       const SecretKey32& signing_seed,
                                                                       std::span<const Uuid> also_revoke);
// Signed with a new account key: the holders of the old key are revoked.
[[nodiscard]] std::expected<SignedDeviceList, ProtocolError> device_list_for_rientro_rotated(
    const SignedDeviceList& current, const DeviceEntry& new_device, const IdentityPublic& old_account_identity,
    const SecretKey32& new_signing_seed, std::uint64_t at_ms, std::span<const Uuid> also_revoke);

// A version 8 UUID derived from the account key and the device's identity.
Uuid rejoin_device_id(const Key32& account_key, const IdentityPublic& identity);
// Active entries that speak for the account: its key, or the re-entry id of it.
std::vector<DeviceRef> holder_devices(const SignedDeviceList& list, const Key32& account_key);
bool device_list_has_device(const SignedDeviceList& list, const IdentityPublic& identity);
// The first entry's whole identity with this key: of a list whose signature holds under the key,
// the account's identity, as the entries that verify the signature give it.
std::optional<IdentityPublic> identity_with_key(const SignedDeviceList& list, const Key32& key);
bool device_list_entry_active(const SignedDeviceList& list, const IdentityPublic& identity);
std::vector<DeviceRef> active_devices(const SignedDeviceList& list);
// Masks of unsigned or untrusted capabilities read as 0.
std::vector<std::pair<Uuid, std::uint64_t>> verify_device_list_with_capacita(const SignedDeviceList& list,
                                                                            const Key32& account_key);

}  // namespace qv::protocol

// JSON of the signed device list, its entries and of a device's co-signature.
namespace qv::protocol::json {

template <>
struct Record<DeviceEntry> {
  static constexpr std::string_view expecting = "struct DeviceEntry";
  static constexpr auto fields = Fields{
      field("id", &DeviceEntry::id),
      field("identity", &DeviceEntry::identity),
      field("name", &DeviceEntry::name),
      field("added_at_ms", &DeviceEntry::added_at_ms),
      // Written as null; an array may stop before it.
      field("revoked_at_ms", &DeviceEntry::revoked_at_ms, defaulted),
      field("specie", &DeviceEntry::specie, defaulted),
      field("capacita", &DeviceEntry::capacita, defaulted),
  };
};

template <>
struct Record<SignedDeviceList> {
  static constexpr std::string_view expecting = "struct SignedDeviceList";
  static constexpr auto fields = Fields{
      field("address", &SignedDeviceList::address),
      field("epoch", &SignedDeviceList::epoch),
      field("devices", &SignedDeviceList::devices),
      field("issued_at_ms", &SignedDeviceList::issued_at_ms),
      field("signature", &SignedDeviceList::signature),
      field("firma_capacita", &SignedDeviceList::firma_capacita, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json

namespace qv::protocol {

std::string signed_device_list_to_json(const SignedDeviceList& list);
// Nothing but white space may follow the list.
[[nodiscard]] json::Result<SignedDeviceList> parse_signed_device_list(std::string_view text);

}  // namespace qv::protocol
