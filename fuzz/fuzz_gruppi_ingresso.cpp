// Entering a group from a Welcome as the group layer does (join_group_from_welcome), as dario of
// gruppi_fixture.hpp, whose KeyPackage anna's commit added: the Welcome as it arrives, or a
// GroupInfo that is sealed into a Welcome here with dario's group secrets and, on request, given
// its tree's hash and signed again by anna, so that mutated GroupInfos reach the layer's reading
// of the tree and of the inviter behind the encryption and the signature. Other bits of the first
// byte choose whether dario already keeps a state of the group, whether a join may replace it,
// and whether the client keeps a record of the group. The KeyPackage is consumed exactly when
// the group is kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gruppi_fixture.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/framing.hpp"
#include "seeds.hpp"
#include "welcome_sealing.hpp"

namespace {

using namespace qv;
using namespace qv::mls;
namespace gm = qv::client::gruppi::mls;
using fuzz::kFixTreeHash;
using fuzz::kGroupInfo;
using fuzz::kSignAgain;

constexpr std::uint8_t kStale = 8;
constexpr std::uint8_t kAllowReplace = 16;
constexpr std::uint8_t kNoRecord = 32;

struct Dario {
  fuzz::WelcomeSealing sealing;
  Digest32 key_package{};
  // His storage with his KeyPackage and a state of the group he joined before, from the same
  // Welcome, that the group layer has kept.
  Storage::Map with_stale;

  Dario() : sealing(fuzz::gruppi_fixture().dario_welcome, fuzz::gruppi_fixture().dario_bundle) {
    const auto& f = fuzz::gruppi_fixture();
    key_package = make_key_package_ref(tls::encode(f.dario_bundle.key_package).value()).value();
    auto participant = f.dario.participant();
    const auto welcome = tls::encode(MlsMessage{kProtocolVersion, f.dario_welcome}).value();
    (void)gm::join_group_from_welcome(*participant, welcome, false, [](ByteView) { return false; }).value();
    if (!store_key_package(participant->storage(), f.dario_bundle)) std::abort();
    with_stale = participant->storage().entries();
  }
};

const Dario& dario() {
  static const Dario made;
  return made;
}

void join(std::uint8_t how, ByteView message) {
  const auto& f = fuzz::gruppi_fixture();
  gm::Participant participant(f.dario.identity, f.dario.signer, (how & kStale) ? dario().with_stale : f.dario.storage);
  const bool no_record = how & kNoRecord;
  auto joined = gm::join_group_from_welcome(participant, message, how & kAllowReplace,
                                            [no_record](ByteView) { return no_record; });
  const bool kept_key_package = load_key_package(participant.storage(), dario().key_package).value().has_value();
  if (!joined) {
    if (!kept_key_package) fuzz::broken("a refused Welcome cost its KeyPackage");
    return;
  }
  if (kept_key_package) fuzz::broken("a kept group left its KeyPackage behind");
  if (!joined->handle.inviter) fuzz::broken("a group joined without its inviter");
  if (joined->replaced && !((how & kStale) && (how & kAllowReplace))) fuzz::broken("a join replaced what it could not");
  if (!gm::mls_group_load(participant, joined->handle.group.group_id()).value()) {
    fuzz::broken("a joined group was not kept");
  }
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& f = gruppi_fixture();
  const auto welcome = tls::encode(MlsMessage{kProtocolVersion, f.dario_welcome}).value();
  const auto info = tls::encode(dario().sealing.opened.group_info).value();
  return {
      seed_with(0, welcome),
      seed_with(kStale, welcome),
      seed_with(kStale | kAllowReplace | kNoRecord, welcome),
      seed_with(kGroupInfo, info),
      seed_with(kGroupInfo | kFixTreeHash | kSignAgain, info),
      seed_with(kGroupInfo | kFixTreeHash | kSignAgain | kStale | kAllowReplace, info),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const std::uint8_t how = data[0];
  if (!(how & kGroupInfo)) {
    join(how, rest);
    return 0;
  }
  const auto& anna = fuzz::gruppi_fixture().members[fuzz::GruppiFixture::kAnna].signer.private_key;
  if (auto welcome = fuzz::welcome_for_group_info(dario().sealing, how, rest, anna)) {
    if (auto message = tls::encode(MlsMessage{kProtocolVersion, std::move(*welcome)})) join(how, *message);
  }
  return 0;
}
