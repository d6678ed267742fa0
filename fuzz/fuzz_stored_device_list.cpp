// A device list as the engine reads it back from its store (parse_stored_device_list): the
// slot's bytes, which after damage may hold anything. A list that reads is written by the
// engine's writer and reads back the same. Signed again here by the account over what was read,
// it must still verify once through the store (unless it revokes a device at 0, which no
// signature covers), with its signed capabilities trusted, and serve as the last list seen: the
// revocation the account signs next is taken after it, and a list that brings one of its revoked
// devices back is refused.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "broken.hpp"
#include "people.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "ricezione/dati_a_lato.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;
using fuzz::broken;

constexpr std::uint64_t kNowMs = 1'800'000'000'000;

const SecretKey32& account_secret() {
  static const SecretKey32 made = fuzz::key_of("account");
  return made;
}

const Key32& account_key() {
  static const Key32 made = crypto::ed25519_public_from_seed(account_secret());
  return made;
}

const IdentityPublic& account_identity() {
  static const IdentityPublic made = identity_public_keys(fuzz::identity_of("account"));
  return made;
}

// Through the store as the engine keeps a list: its writer's text, read back by its reader.
std::optional<SignedDeviceList> kept(const SignedDeviceList& list) {
  return client::parse_stored_device_list(as_bytes(json::to_json(list)));
}

// An id listed both revoked and active keeps every later list that names it refused, as the
// succession rule reads a revocation, whatever else that list changes.
bool revoked_and_active(const SignedDeviceList& list) {
  return std::ranges::any_of(list.devices, [&](const DeviceEntry& r) {
    return !r.active() &&
           std::ranges::any_of(list.devices, [&](const DeviceEntry& a) { return a.active() && a.id == r.id; });
  });
}

void check_as_last_seen(const SignedDeviceList& last_seen) {
  if (last_seen.epoch == std::numeric_limits<std::uint64_t>::max()) return;
  const auto active = std::ranges::find_if(last_seen.devices, &DeviceEntry::active);
  if (active != last_seen.devices.end() && !revoked_and_active(last_seen)) {
    const auto revoked = revoke_device(last_seen, active->id, kNowMs, account_secret());
    if (!revoked || !check_device_list_update(*revoked, account_key(), &last_seen)) {
      broken("the account's next revocation was refused after a stored list");
    }
  }
  const auto revoked = std::ranges::find_if(last_seen.devices, [](const DeviceEntry& e) { return !e.active(); });
  if (revoked == last_seen.devices.end()) return;
  auto entries = last_seen.devices;
  entries[static_cast<std::size_t>(revoked - last_seen.devices.begin())].revoked_at_ms.reset();
  const auto back = sign_device_list(last_seen.address, last_seen.epoch + 1, std::move(entries), kNowMs, account_secret());
  if (check_device_list_update(back, account_key(), &last_seen)) broken("a revoked device came back after a stored list");
}

void check_signed_again(const SignedDeviceList& read) {
  const auto signed_again = sign_device_list(read.address, read.epoch, read.devices, read.issued_at_ms, account_secret());
  const auto stored = kept(signed_again);
  if (!stored) broken("a list its account signed no longer reads once stored");
  // The account's signature stands for every entry but a revocation at 0, which it does not cover.
  const bool at_zero = std::ranges::any_of(stored->devices, [](const DeviceEntry& e) { return e.revoked_at_ms == 0u; });
  if (verify_device_list(*stored, account_key()).has_value() == at_zero) {
    broken(at_zero ? "a list revoking a device at 0 verified once stored"
                   : "a list its account signed no longer verifies once stored");
  }
  if (at_zero) return;
  const auto masks = verify_device_list_with_capacita(*stored, account_key());
  for (std::size_t i = 0; i < masks.size(); ++i) {
    const auto& e = stored->devices[i];
    if (masks[i].second != (e.active() && e.specie == 0 ? e.capacita : 0)) {
      broken("a capability the account signed was not trusted once stored");
    }
  }
  (void)holder_devices(*stored, account_key());
  check_as_last_seen(*stored);
}

// The lists as the account's own writers make them: its devices added, revoked and re-entered.
std::vector<SignedDeviceList> sample_lists() {
  const auto address = fuzz::address_of(9);
  const DeviceEntry own{fuzz::uuid_of(1), account_identity(), "portatile di Anna", 1000, std::nullopt, 0, 3};
  const DeviceEntry tablet{fuzz::uuid_of(2), identity_public_keys(fuzz::identity_of("tablet")), "tavoletta \u00e8 mia",
                           2000, std::nullopt, 0, 1};
  const DeviceEntry archive{fuzz::uuid_of(3), identity_public_keys(fuzz::identity_of("archivio")), "archivio \U0001F4E6",
                            2500, std::nullopt, 1, 0};
  std::vector<SignedDeviceList> out;
  out.push_back(sign_device_list(address, 1, {own}, 1000, account_secret()));
  out.push_back(sign_device_list(address, 3, {own, tablet, archive}, 2500, account_secret()));
  out.push_back(revoke_device(out.back(), tablet.id, 3000, account_secret()).value());
  const auto joining = identity_public_keys(fuzz::identity_of("nuovo"));
  const DeviceEntry rejoined{rejoin_device_id(account_key(), joining), joining, "nuovo", 4000, std::nullopt, 0, 0};
  out.push_back(device_list_for_rientro(out.back(), rejoined, account_identity(), 4000, account_secret(), {}).value());
  const auto rotated_to = fuzz::key_of("account 2");
  const auto second = identity_public_keys(fuzz::identity_of("secondo"));
  const DeviceEntry on_new_key{rejoin_device_id(crypto::ed25519_public_from_seed(rotated_to), second), second, "secondo",
                               5000, std::nullopt, 0, 0};
  const std::vector<Uuid> also_revoke{archive.id};
  out.push_back(
      device_list_for_rientro_rotated(out.back(), on_new_key, account_identity(), rotated_to, 5000, also_revoke).value());
  return out;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  for (const auto& list : sample_lists()) out.push_back(to_bytes(json::to_json(list)));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = client::parse_stored_device_list(ByteView(data, size));
  if (!read) return 0;
  const auto again = kept(*read);
  if (!again || *again != *read) broken("a stored list read back differently once written again");
  check_signed_again(*read);
  return 0;
}
