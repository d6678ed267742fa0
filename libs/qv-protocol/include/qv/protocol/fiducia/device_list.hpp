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
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::protocol {

struct DeviceEntry {
  Uuid id;
  IdentityPublic identity;
  std::string name;
  std::uint64_t added_at_ms = 0;
  // Absent while the device is active.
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

std::expected<void, ProtocolError> verify_device_list(const SignedDeviceList& list, const Key32& account_key);
// The caller checks the fetched list's address against the account it expects.
std::expected<void, ProtocolError> check_device_list_update(const SignedDeviceList& fetched, const Key32& account_key,
                                                            const SignedDeviceList* last_seen);

SignedDeviceList sign_device_list(const IdentityAddress& address, std::uint64_t epoch,
                                  std::vector<DeviceEntry> entries, std::uint64_t issued_at_ms,
                                  const SecretKey32& signing_seed);
std::expected<SignedDeviceList, ProtocolError> revoke_device(const SignedDeviceList& list, const Uuid& device,
                                                             std::uint64_t at_ms, const SecretKey32& signing_seed);
// The account key is account_identity.verifying; signing_seed is its signing key.
std::expected<SignedDeviceList, ProtocolError> device_list_for_rientro(const SignedDeviceList& current,
                                                                       const DeviceEntry& new_device,
                                                                       const IdentityPublic& account_identity,
                                                                       std::uint64_t at_ms,
                                                                       const SecretKey32& signing_seed,
                                                                       std::span<const Uuid> also_revoke);
// Signed with a new account key: the holders of the old key are revoked.
std::expected<SignedDeviceList, ProtocolError> device_list_for_rientro_rotated(
    const SignedDeviceList& current, const DeviceEntry& new_device, const IdentityPublic& old_account_identity,
    const SecretKey32& new_signing_seed, std::uint64_t at_ms, std::span<const Uuid> also_revoke);

// A version 8 UUID derived from the account key and the device's identity.
Uuid rejoin_device_id(const Key32& account_key, const IdentityPublic& identity);
// Active entries that speak for the account: its key, or the re-entry id of it.
std::vector<DeviceRef> holder_devices(const SignedDeviceList& list, const Key32& account_key);
bool device_list_has_device(const SignedDeviceList& list, const IdentityPublic& identity);
bool device_list_entry_active(const SignedDeviceList& list, const IdentityPublic& identity);
std::vector<DeviceRef> active_devices(const SignedDeviceList& list);
// Masks of unsigned or untrusted capabilities read as 0.
std::vector<std::pair<Uuid, std::uint64_t>> verify_device_list_with_capacita(const SignedDeviceList& list,
                                                                            const Key32& account_key);

}  // namespace qv::protocol
