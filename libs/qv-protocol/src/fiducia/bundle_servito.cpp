/*
 * Checks a served key bundle reply in two stages. check_served_entry ties the log entry to the
 * user name and proves it against the given root; check_served_keys then measures the device list
 * and the bundles against that entry's identity. The second stage doesn't repeat the proof, so the
 * first has to pass before its result means anything.
 */
#include "qv/protocol/fiducia/bundle_servito.hpp"

#include <algorithm>

#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::protocol {

namespace {

std::unexpected<BundleRifiutato> bundle_refused(BundleRifiutato::Specie specie, std::string testo) {
  return std::unexpected(BundleRifiutato{specie, std::move(testo), std::nullopt});
}

constexpr auto kRifiutoKt = BundleRifiutato::Specie::KeyTransparency;
constexpr auto kRifiutoElenco = BundleRifiutato::Specie::ElencoDispositivi;

// Skips revoked entries even when the id matches, so an active entry with the same id further on
// is still found.
const DeviceEntry* first_active_entry_of(const SignedDeviceList& list, const Uuid& device) {
  for (const auto& e : list.devices) {
    if (e.id == device && e.active()) return &e;
  }
  return nullptr;
}

// The bundle has to match the list in address, active device and identity before
// verify_prekey_bundle runs. A failure there is reported as key transparency, the others as device
// list.
std::expected<void, BundleRifiutato> bundle_of_the_list(const PreKeyBundle& bundle, const SignedDeviceList& list) {
  if (!(bundle.address == list.address)) return bundle_refused(kRifiutoElenco, "un bundle e di un altro account");
  const DeviceEntry* entry = first_active_entry_of(list, bundle.device);
  if (!entry) return bundle_refused(kRifiutoElenco, "un bundle appartiene a un dispositivo revocato o non elencato");
  if (!(entry->identity == bundle.identity)) {
    return bundle_refused(kRifiutoElenco, "l'identita di un bundle non e quella che l'elenco firmato attribuisce a quel dispositivo");
  }
  if (auto ok = verify_prekey_bundle(bundle); !ok) return bundle_refused(kRifiutoKt, "bundle non fidato: " + ok.error().text());
  return {};
}

// Revoked entries count: the account key may belong to a device revoked since.
bool served_list_holds_the_key(const SignedDeviceList& list, const Key32& key) {
  // The key matches either as a device's own verifying key or through an id that rejoin_device_id
  // derives from the key and that device's identity.
  return std::ranges::any_of(list.devices, [&](const DeviceEntry& e) {
    return e.identity.verifying == key || e.id == rejoin_device_id(key, e.identity);
  });
}

}  // namespace

std::expected<void, BundleRifiutato> check_served_entry(const KeyBundleResponse& reply, std::string_view username,
                                                        const Digest32& root) {
  // A label of another kind gives a null pointer and is refused like a wrong name.
  const auto* name = std::get_if<KtLabel::Username>(&reply.kt_entry.label.value);
  if (!name || name->username != username) return bundle_refused(kRifiutoKt, "la voce del log e di un altro utente");
  // Has to be refused here, because check_bundles_of_list accepts an empty vector.
  if (reply.bundles.empty()) return bundle_refused(kRifiutoKt, "nessun bundle: il destinatario non ha dispositivi utilizzabili");
  if (auto ok = verify_inclusion_proof(reply.kt_proof, reply.kt_entry, root); !ok) {
    return bundle_refused(kRifiutoKt, ok.error().text());
  }
  return {};
}

std::expected<void, BundleRifiutato> check_served_keys(const KeyBundleResponse& reply,
                                                       const SignedDeviceList* previous) {
  if (auto ok = check_device_list_update(reply.device_list, reply.kt_entry.identity, previous); !ok) {
    // The list error travels whole in the third member, with the text left empty.
    return std::unexpected(BundleRifiutato{kRifiutoElenco, {}, ok.error()});
  }
  if (auto ok = check_bundles_of_list(reply.bundles, reply.device_list); !ok) return ok;
  if (!served_list_holds_the_key(reply.device_list, reply.kt_entry.identity)) {
    return bundle_refused(kRifiutoKt, "l'elenco dei dispositivi non contiene l'identita registrata nel log");
  }
  return {};
}

// Stops at the first bad bundle, which rejects the whole set.
std::expected<void, BundleRifiutato> check_bundles_of_list(const std::vector<PreKeyBundle>& bundles,
                                                           const SignedDeviceList& list) {
  for (const auto& bundle : bundles) {
    if (auto ok = bundle_of_the_list(bundle, list); !ok) return ok;
  }
  return {};
}

}  // namespace qv::protocol
