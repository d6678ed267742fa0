// Joining a group from a Welcome, as Bob of the fixture: the Welcome as it arrives, or a
// GroupInfo that is sealed into a Welcome here with Bob's group secrets, so that mutated
// GroupInfos reach the joiner's checks behind the encryption. The first byte chooses which;
// for a GroupInfo, its bits also choose whether its tree hash is made to match its ratchet
// tree and whether it is signed and tagged again, so that the checks after those run too.
#include <cstdint>
#include <cstdlib>

#include "mls_fixture.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/storage.hpp"
#include "seeds.hpp"
#include "welcome_sealing.hpp"

namespace {

using namespace qv;
using namespace qv::mls;
using fuzz::kFixTreeHash;
using fuzz::kGroupInfo;
using fuzz::kSignAgain;

const fuzz::WelcomeSealing& bobs_welcome() {
  static const fuzz::WelcomeSealing made(std::get<Welcome>(fuzz::mls_fixture().welcome.message),
                                         fuzz::mls_fixture().bob_bundle);
  return made;
}

void join(const Welcome& welcome) {
  const auto& f = fuzz::mls_fixture();
  auto group = MlsGroup::join(welcome, f.bob_bundle, f.bob_key);
  if (group) {
    if (group->own_leaf() >= group->state().tree.leaf_count()) std::abort();
    (void)group->members();
  }
  Storage storage;
  if (!store_key_package(storage, f.bob_bundle)) std::abort();
  auto stored = MlsGroup::join_from_storage(storage, welcome, f.bob_key);
  if (stored.has_value() != group.has_value()) std::abort();
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& f = mls_fixture();
  const auto info = tls::encode(bobs_welcome().opened.group_info).value();
  return {
      seed_with(0, tls::encode(f.welcome).value()),
      seed_with(kGroupInfo, info),
      seed_with(kGroupInfo | kFixTreeHash | kSignAgain, info),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const std::uint8_t how = data[0];
  if (!(how & kGroupInfo)) {
    auto message = decode_mls_message(rest);
    if (message && std::holds_alternative<Welcome>(message->message)) join(std::get<Welcome>(message->message));
    return 0;
  }
  if (auto welcome = fuzz::welcome_for_group_info(bobs_welcome(), how, rest, fuzz::mls_fixture().alice_key)) {
    join(*welcome);
  }
  return 0;
}
