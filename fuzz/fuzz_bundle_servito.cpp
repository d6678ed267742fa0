// A peer's key reply as the service serves it: the bundles, the log entry and its proof, the
// device list. The checks that need no further request run in their order, as the fetch runs
// them. The first byte chooses whether the reply is checked as it reads or signed again here
// by the peer's account key over what was read, so that the later checks run behind the
// signatures: the entry then binds the user name to that key in a tree of one leaf, and the
// list and every bundle's prekeys are signed by it.
// The verdict does not change when the reply is written and read back, and a reply accepted
// is one a sender may use: its list verifies under the entry's key and every bundle is of an
// active listed device with that device's identity.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "peer_keys.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/bundle_servito.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Input : std::uint8_t { kAsServed, kSignedAgain, kInputs };
constexpr std::string_view kUsername = "pietro.42";

// The verdict as text, to compare two runs: empty when accepted.
std::string verdict(const KeyBundleResponse& reply) {
  const auto root = from_hex_fixed<32>(reply.kt_root);
  if (!root) return "radice";
  auto ok = check_served_entry(reply, kUsername, *root);
  if (ok) ok = check_served_keys(reply, nullptr);
  if (ok) return {};
  const auto& refusal = ok.error();
  return std::to_string(static_cast<int>(refusal.specie)) + ":" + refusal.testo + ":" +
         (refusal.elenco ? refusal.elenco->text() : std::string());
}

void sign_again(KeyBundleResponse& reply) {
  const auto& peer = fuzz::peer_keys();
  reply.kt_entry.identity = peer.identity.verifying;
  reply.kt_entry.label = KtLabel{KtLabel::Username{std::string(kUsername)}};
  reply.kt_proof = InclusionProof{0, 1, {}};
  reply.kt_root = to_hex(kt_leaf_hash(reply.kt_entry));
  for (auto& bundle : reply.bundles) fuzz::sign_bundle_again(bundle);
  const auto& list = reply.device_list;
  reply.device_list =
      sign_device_list(list.address, list.epoch, list.devices, list.issued_at_ms, peer.identity.signing_seed);
}

bool of_an_active_device(const PreKeyBundle& bundle, const SignedDeviceList& list) {
  return std::ranges::any_of(list.devices, [&](const DeviceEntry& e) {
    return e.id == bundle.device && e.active() && e.identity == bundle.identity;
  });
}

void check(KeyBundleResponse reply, bool signed_again) {
  if (signed_again) sign_again(reply);
  const std::string first = verdict(reply);
  auto again = json::from_json<KeyBundleResponse>(json::to_json(reply));
  if (!again || verdict(*again) != first) std::abort();
  if (!first.empty()) return;
  if (!verify_device_list(reply.device_list, reply.kt_entry.identity)) std::abort();
  for (const auto& bundle : reply.bundles) {
    if (!of_an_active_device(bundle, reply.device_list) || !verify_prekey_bundle(bundle)) std::abort();
  }
}

KeyBundleResponse sample() {
  const auto& peer = fuzz::peer_keys();
  KeyBundleResponse reply;
  reply.bundles = {peer.bundle};
  reply.device_list = peer.device_list;
  reply.access_key = std::string(64, 'a');
  sign_again(reply);
  return reply;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto reply = sample();
  auto other_user = reply;
  other_user.kt_entry.label = KtLabel{KtLabel::Username{"paola.7"}};
  auto revoked = reply;
  revoked.device_list.devices.front().revoked_at_ms = 2000;
  return {
      seed_with(kAsServed, as_bytes(json::to_json(reply))),
      seed_with(kSignedAgain, as_bytes(json::to_json(reply))),
      seed_with(kAsServed, as_bytes(json::to_json(other_user))),
      seed_with(kSignedAgain, as_bytes(json::to_json(revoked))),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto reply = json::from_json<KeyBundleResponse>(as_text(ByteView(data + 1, size - 1)));
  if (reply) check(std::move(*reply), data[0] % kInputs == kSignedAgain);
  return 0;
}
