/*
 * Builds, signs and checks signed device lists. The revoking paths copy the current entries,
 * change them, raise the epoch by one and sign the result again. A reader first verifies the list
 * signature with the account key, then compares the list with the last one seen, by epoch and by
 * revocations. A second, optional signature covers the capacita of the entries and includes the
 * first, so a list can verify while its capacita are still read as 0.
 */
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/successione_elenchi.hpp"

#include <algorithm>

#include "uno_a_uno/identity_bytes.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"
#include "comune/transcript_writer.hpp"

namespace qv::protocol {
namespace {

constexpr std::string_view kFirmaNonValida = "firma non valida";
constexpr std::string_view kNonTitolareNuovo = "il dispositivo del rientro non ha la forma di un titolare nuovo";
constexpr std::string_view kRevocaAZero = "revoca all'istante zero: la firma non la copre";

std::unexpected<ProtocolError> untrusted(std::string_view detail) {
  return std::unexpected(ProtocolError::untrusted_device_list(detail));
}

// There are two ways to hold an account key: the entry's own verifying key is that key, or its id
// is the one derived from that key and its identity, as for a device that rejoined with a key of
// its own. A revoked entry holds nothing.
bool is_holder(const DeviceEntry& entry, const Key32& account_key) {
  return entry.active() &&
         (entry.identity.verifying == account_key || entry.id == rejoin_device_id(account_key, entry.identity));
}

// Looks at the id alone, so a revoked entry counts as listed too.
bool listed(const SignedDeviceList& list, const Uuid& id) {
  return std::ranges::any_of(list.devices, [&](const DeviceEntry& e) { return e.id == id; });
}

// The id must be derived from the given key, while the device's own verifying key must differ from
// it. An id already in the current list is refused even when its entry is revoked, so a revoked
// device cannot return through a rejoin under the same id.
bool fresh_holder_shape(const SignedDeviceList& current, const DeviceEntry& entry, const Key32& derived_from) {
  return entry.id == rejoin_device_id(derived_from, entry.identity) && entry.identity.verifying != derived_from &&
         entry.active() && !listed(current, entry.id);
}

// Revokes, at the given time, the active holders of the old key and the active listed ids,
// then appends the new device.
std::vector<DeviceEntry> entries_after_rientro(const SignedDeviceList& current, const DeviceEntry& new_device,
                                               const Key32& old_key, std::uint64_t at_ms,
                                               std::span<const Uuid> also_revoke) {
  std::vector<DeviceEntry> out = current.devices;
  for (auto& entry : out) {
    // An entry that is already revoked keeps its first revocation time instead of taking the new
    // one.
    if (!entry.active()) continue;
    if (is_holder(entry, old_key) || std::ranges::find(also_revoke, entry.id) != also_revoke.end()) {
      entry.revoked_at_ms = at_ms;
    }
  }
  // Appended after the loop, so the new device stays active even if its id is among also_revoke.
  out.push_back(new_device);
  return out;
}

// The transcript writes an active entry's revocation as 0, so a revocation at 0 is a claim the
// signature does not cover: anyone could add it to a genuine list.
bool revoked_at_zero(std::span<const DeviceEntry> entries) {
  return std::ranges::any_of(entries, [](const DeviceEntry& e) { return e.revoked_at_ms == 0u; });
}

// Signs the lists we make by revoking; one that would revoke at 0 is refused, as any reader refuses it.
std::expected<SignedDeviceList, ProtocolError> sign_revocations(const IdentityAddress& address, std::uint64_t epoch,
                                                                std::vector<DeviceEntry> entries, std::uint64_t at_ms,
                                                                const SecretKey32& signing_seed) {
  if (revoked_at_zero(entries)) return untrusted(kRevocaAZero);
  return sign_device_list(address, epoch, std::move(entries), at_ms, signing_seed);
}

// The list signature has to hold first, because the capacita transcript contains it. A list
// without the second signature is simply not trusted for capacita, which is no error.
bool capacita_trusted(const SignedDeviceList& list, const Key32& account_key) {
  if (!list.firma_capacita || !verify_device_list(list, account_key)) return false;
  const Bytes transcript =
      capacita_transcript(list.address, list.epoch, list.devices, list.issued_at_ms, list.signature);
  return crypto::verify_signature(account_key, transcript, *list.firma_capacita).has_value();
}

}  // namespace

// The label, the order of the fields and their widths are all part of what is signed, so a change
// here makes existing signatures fail. The capacita values are left out and go into
// capacita_transcript.
Bytes device_list_transcript(const IdentityAddress& address, std::uint64_t epoch, std::span<const DeviceEntry> entries,
                             std::uint64_t issued_at_ms) {
  FramedTranscript t("morvane/v1/device-list");
  t.text(address_to_text(address)).u64(epoch).u64(issued_at_ms).u64(entries.size());
  for (const auto& entry : entries) {
    t.part(entry.id.bytes).part(identity_bytes(entry.identity)).text(entry.name).u64(entry.added_at_ms);
    t.u64(entry.revoked_at_ms.value_or(0));
    // Written only when it is not zero, so an entry with specie 0 gives the same bytes as one
    // signed without this field.
    if (entry.specie != 0) t.u8(entry.specie);
  }
  return t.finish();
}

Bytes capacita_transcript(const IdentityAddress& address, std::uint64_t epoch, std::span<const DeviceEntry> entries,
                          std::uint64_t issued_at_ms, const Sig64& list_signature) {
  FramedTranscript t("qv-capacita-dispositivi-v1");
  // The list signature comes first and ties these capacita to that one signed list: put beside a
  // list with another signature, they no longer verify.
  t.part(list_signature).text(address_to_text(address)).u64(epoch).u64(issued_at_ms).u64(entries.size());
  for (const auto& entry : entries) t.part(entry.id.bytes).u64(entry.capacita);
  return t.finish();
}

std::expected<void, ProtocolError> verify_device_list(const SignedDeviceList& list, const Key32& account_key) {
  const Bytes transcript = device_list_transcript(list.address, list.epoch, list.devices, list.issued_at_ms);
  // Only after this check do the entries come from the holder of the account key. The zero test
  // that follows covers the one value that the signature cannot tell apart from an active entry.
  if (!crypto::verify_signature(account_key, transcript, list.signature)) return untrusted(kFirmaNonValida);
  if (revoked_at_zero(list.devices)) return untrusted(kRevocaAZero);
  return {};
}

std::expected<void, ProtocolError> check_device_list_update(const SignedDeviceList& fetched, const Key32& account_key,
                                                            const SignedDeviceList* last_seen) {
  if (auto verified = verify_device_list(fetched, account_key); !verified) return verified;
  return check_device_list_succession(fetched, last_seen);
}

// Compares two lists without checking any signature, so fetched must have been verified already,
// as check_device_list_update does.
std::expected<void, ProtocolError> check_device_list_succession(const SignedDeviceList& fetched,
                                                                const SignedDeviceList* last_seen) {
  // With no earlier list there is nothing to compare, and the first one is accepted as it is.
  if (!last_seen) return {};
  if (fetched.epoch < last_seen->epoch) return untrusted("epoca precedente all'ultima vista: elenco riportato indietro");
  // An epoch stands for one list. With epoch 7 last seen, a fetched 6 is refused above, a 7 passes
  // here only with the same signature, and an 8 goes on to the revocation check.
  if (fetched.epoch == last_seen->epoch && !equal_ct(fetched.signature, last_seen->signature)) {
    return untrusted("due elenchi diversi con la stessa epoca");
  }
  // Revocation is final from one list to the next. The search covers all fetched entries, so an id
  // that occurs twice is refused if just one of its entries is active.
  for (const auto& old : last_seen->devices) {
    if (old.active()) continue;
    const bool back = std::ranges::any_of(fetched.devices, [&](const DeviceEntry& e) { return e.id == old.id && e.active(); });
    if (back) return untrusted("un dispositivo revocato risulta di nuovo attivo");
  }
  return {};
}

SignedDeviceList sign_device_list(const IdentityAddress& address, std::uint64_t epoch,
                                  std::vector<DeviceEntry> entries, std::uint64_t issued_at_ms,
                                  const SecretKey32& signing_seed) {
  SignedDeviceList out{address, epoch, std::move(entries), issued_at_ms, {}, std::nullopt};
  // Reads out.devices because entries was moved from on the line above.
  out.signature = crypto::ed25519_sign(signing_seed, device_list_transcript(address, epoch, out.devices, issued_at_ms));
  // With all capacita at 0 the second signature is left out, and readers get the same zeros
  // without it. It must be made after out.signature is set, since it signs that value.
  if (std::ranges::any_of(out.devices, [](const DeviceEntry& e) { return e.capacita != 0; })) {
    out.firma_capacita =
        crypto::ed25519_sign(signing_seed, capacita_transcript(address, epoch, out.devices, issued_at_ms, out.signature));
  }
  return out;
}

std::expected<SignedDeviceList, ProtocolError> revoke_device(const SignedDeviceList& list, const Uuid& device,
                                                             std::uint64_t at_ms, const SecretKey32& signing_seed) {
  // An unknown id is an error, but an id already revoked is not: its time stays as it was and the
  // list is still signed again under the next epoch.
  if (!listed(list, device)) return std::unexpected(ProtocolError(ProtocolError::Kind::UnknownDevice));
  std::vector<DeviceEntry> entries = list.devices;
  for (auto& entry : entries) {
    if (entry.id == device && entry.active()) entry.revoked_at_ms = at_ms;
  }
  return sign_revocations(list.address, list.epoch + 1, std::move(entries), at_ms, signing_seed);
}

// Rejoin with the account key unchanged: the new device's id derives from the same key whose
// active holders are revoked. The shape is checked before anything is built, so a refusal leaves
// no half-made list.
std::expected<SignedDeviceList, ProtocolError> device_list_for_rientro(const SignedDeviceList& current,
                                                                       const DeviceEntry& new_device,
                                                                       const IdentityPublic& account_identity,
                                                                       std::uint64_t at_ms,
                                                                       const SecretKey32& signing_seed,
                                                                       std::span<const Uuid> also_revoke) {
  const Key32& k = account_identity.verifying;
  if (!fresh_holder_shape(current, new_device, k)) return untrusted(kNonTitolareNuovo);
  return sign_revocations(current.address, current.epoch + 1,
                          entries_after_rientro(current, new_device, k, at_ms, also_revoke), at_ms, signing_seed);
}

// Rejoin with a new account key: the new device's id must derive from the new key, while the
// holders revoked are those of the old one. The result is signed with the new seed, so it verifies
// under the new public key and not under the old.
std::expected<SignedDeviceList, ProtocolError> device_list_for_rientro_rotated(
    const SignedDeviceList& current, const DeviceEntry& new_device, const IdentityPublic& old_account_identity,
    const SecretKey32& new_signing_seed, std::uint64_t at_ms, std::span<const Uuid> also_revoke) {
  const Key32& k = old_account_identity.verifying;
  const Key32 n = crypto::ed25519_public_from_seed(new_signing_seed);
  // A device that still carries the old verifying key is refused, since is_holder would go on
  // counting it as a holder of the old key.
  if (!fresh_holder_shape(current, new_device, n) || new_device.identity.verifying == k) {
    return untrusted(kNonTitolareNuovo);
  }
  return sign_revocations(current.address, current.epoch + 1,
                          entries_after_rientro(current, new_device, k, at_ms, also_revoke), at_ms,
                          new_signing_seed);
}

Uuid rejoin_device_id(const Key32& account_key, const IdentityPublic& identity) {
  constexpr std::string_view kLabel = "morvane/v1/dispositivo-del-rientro";
  const auto digest = crypto::sha256_of_parts({as_bytes(kLabel), account_key, identity_bytes(identity)});
  Uuid out;
  // Takes the first 16 bytes of the digest. The same key and identity give the same id each time,
  // which lets is_holder recognise a rejoined device without a stored mark.
  std::copy_n(digest.begin(), out.bytes.size(), out.bytes.begin());
  // Sets the UUID version to 8 and, in byte 8, the standard variant, leaving the other bits alone:
  // 0x3A becomes 0x8A here, and 0xFF becomes 0xBF below.
  out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x80);
  out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
  return out;
}

std::vector<DeviceRef> holder_devices(const SignedDeviceList& list, const Key32& account_key) {
  std::vector<DeviceRef> out;
  for (const auto& entry : list.devices) {
    if (is_holder(entry, account_key)) out.emplace_back(entry);
  }
  return out;
}

// The two conditions may be met by different entries. The identity may be listed on a revoked
// entry, as long as some active device, such as one that rejoined, holds its verifying key.
bool device_list_has_device(const SignedDeviceList& list, const IdentityPublic& identity) {
  return std::ranges::any_of(list.devices, [&](const DeviceEntry& e) { return e.identity == identity; }) &&
         !holder_devices(list, identity.verifying).empty();
}

// Returns the first match, revoked or not; use device_list_entry_active to learn whether an
// identity is active.
std::optional<IdentityPublic> identity_with_key(const SignedDeviceList& list, const Key32& key) {
  for (const auto& e : list.devices) {
    if (e.identity.verifying == key) return e.identity;
  }
  return std::nullopt;
}

bool device_list_entry_active(const SignedDeviceList& list, const IdentityPublic& identity) {
  return std::ranges::any_of(list.devices, [&](const DeviceEntry& e) { return e.active() && e.identity == identity; });
}

std::vector<DeviceRef> active_devices(const SignedDeviceList& list) {
  std::vector<DeviceRef> out;
  for (const auto& entry : list.devices) {
    if (entry.active()) out.emplace_back(entry);
  }
  return out;
}

// Gives one pair per entry, in list order, even when the signatures fail. The capacita is then 0,
// as it is for a revoked entry or one whose specie is not 0, so a caller cannot tell these cases
// from a real 0.
std::vector<std::pair<Uuid, std::uint64_t>> verify_device_list_with_capacita(const SignedDeviceList& list,
                                                                            const Key32& account_key) {
  const bool trusted = capacita_trusted(list, account_key);
  std::vector<std::pair<Uuid, std::uint64_t>> out;
  for (const auto& entry : list.devices) {
    out.emplace_back(entry.id, trusted && entry.active() && entry.specie == 0 ? entry.capacita : 0);
  }
  return out;
}

std::string signed_device_list_to_json(const SignedDeviceList& list) { return json::to_json(list); }

json::Result<SignedDeviceList> parse_signed_device_list(std::string_view text) {
  return json::from_json<SignedDeviceList>(text);
}

}  // namespace qv::protocol
