// KeyPackages as the directory serves them, checked as a member checks them before adding
// their owner. The first byte's bit chooses whether the KeyPackage is signed again here by
// the key its leaf names, so that the rules behind the signatures run; one that passes is
// then added to the fixture's group, as Alice would add it.
#include <cstdint>
#include <cstdlib>

#include "mls_fixture.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/signing.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

constexpr std::uint8_t kSignAgain = 1;
constexpr std::uint64_t kNow = 1'800'000'000;

void sign_again(KeyPackage& kp) {
  const auto& f = fuzz::mls_fixture();
  kp.leaf_node.signature_key = f.carol_bundle.key_package.leaf_node.signature_key;
  if (!sign_leaf_node(kp.leaf_node, f.carol_key, std::nullopt) || !sign_key_package(kp, f.carol_key)) return;
  if (!verify_key_package(kp) || !verify_leaf_node(kp.leaf_node, std::nullopt)) std::abort();
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& f = mls_fixture();
  SeededRandom random(5);
  KeyPackageOptions last_resort = f.options;
  last_resort.last_resort = true;
  last_resort.extensions = {0xff00};
  last_resort.leaf_extensions = {Extension{0xff00, Bytes{1, 2}}};
  const auto other = make_key_package(MlsFixture::credential('d'), f.carol_key, last_resort, random).value();
  MlsMessage message{kProtocolVersion, other.key_package};
  return {
      seed_with(0, tls::encode(f.carol_bundle.key_package).value()),
      seed_with(kSignAgain, tls::encode(other.key_package).value()),
      seed_with(0, tls::encode(message).value()),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  auto kp = tls::decode<KeyPackage>(rest);
  if (!kp) {
    auto message = decode_mls_message(rest);
    if (!message || !std::holds_alternative<KeyPackage>(message->message)) return 0;
    kp = std::get<KeyPackage>(std::move(message->message));
  }
  if (data[0] & kSignAgain) sign_again(*kp);
  (void)is_last_resort(*kp);
  (void)check_required_capabilities(kp->leaf_node, fuzz::mls_fixture().alice->extensions());
  if (!validate_key_package(*kp, kNow)) return 0;
  auto alice = *fuzz::mls_fixture().alice;
  SeededRandom random(6);
  (void)alice.add_members(std::span(&*kp, 1), kNow, random);
  return 0;
}
