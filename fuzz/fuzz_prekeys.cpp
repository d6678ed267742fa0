// A peer's prekey bundle, as the key directory serves it, and the initial message of a peer
// opening a session with this device. The first byte chooses which. A bundle is checked as
// served and then signed again here by the peer's identity over what was read, so that the
// key agreement runs on every bundle that reads; an initial message goes through the
// responder's side against this device's own prekeys.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "peer_keys.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "round_trip.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Input : std::uint8_t { kBundle, kInitialMessage, kInputs };

const IdentityKeyPair& own_identity() {
  static const IdentityKeyPair made = fuzz::identity_of("self");
  return made;
}

void initiate(std::string_view text) {
  auto bundle = fuzz::check_round_trip<PreKeyBundle>(text);
  if (!bundle) return;
  (void)verify_prekey_bundle(*bundle);
  fuzz::sign_bundle_again(*bundle);
  if (!verify_prekey_bundle(*bundle)) std::abort();
  SeededRandom rng(1);
  (void)pqxdh_initiate(rng, fuzz::address_of(1), own_identity(), *bundle, "io");
}

void respond(std::string_view text) {
  auto message = fuzz::check_round_trip<InitialMessage>(text);
  if (!message) return;
  const auto& peer = fuzz::peer_keys();
  const OwnPreKeySecrets prekeys{peer.signed_prekey.secret, peer.kem_prekey.secret.view(),
                                 message->one_time_prekey_id ? &peer.one_time_secret : nullptr};
  (void)pqxdh_respond(peer.address, peer.identity, prekeys, *message);
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& peer = peer_keys();
  auto without_one_time = peer.bundle;
  without_one_time.one_time_prekey.reset();
  std::vector<Bytes> out;
  SeededRandom rng(2);
  for (const auto& bundle : {peer.bundle, without_one_time}) {
    out.push_back(seed_with(kBundle, as_bytes(json::to_json(bundle))));
    auto initiation = pqxdh_initiate(rng, address_of(1), own_identity(), bundle, "io").value();
    out.push_back(seed_with(kInitialMessage, as_bytes(json::to_json(initiation.message))));
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % kInputs == kBundle) {
    initiate(text);
  } else {
    respond(text);
  }
  return 0;
}
