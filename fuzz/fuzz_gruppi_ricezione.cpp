// Commits and messages of a group's members as the group layer receives them
// (process_mls_message), over the group of gruppi_fixture.hpp. The first byte chooses what the
// rest is: a message as it arrives (a commit or an application message, as the seeds hold),
// or the authenticated data and proposals of a commit that one member makes here with its own
// keys, so that mutated proposals reach the layer's reading of them behind the encryption and
// the signature. Every KeyPackage that the commit adds is signed again by a joiner's key, and on
// request every re-entry request of the authenticated data names the added KeyPackage and is
// signed again by bruno's identity, so that their contents reach the checks behind those
// signatures too. Whatever one member's library commits, the member receiving it must follow to
// the same epoch, and a commit of someone who does not administer never changes the
// administrators the receiver holds.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "gruppi_fixture.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/regole.hpp"
#include "gruppi/mls/rientro.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/mls/signing.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::mls;
namespace gm = qv::client::gruppi::mls;
using Fixture = fuzz::GruppiFixture;

// The first byte: the input's kind in its low bits, then who commits and who receives.
constexpr std::uint8_t kCommitInput = 1;
constexpr std::uint8_t kSignRequests = 0x10;
constexpr std::uint8_t kOtherReceiver = 0x20;

struct CommitInput {
  Bytes authenticated_data;
  std::vector<Proposal> proposals;
  QV_TLS_FIELDS(authenticated_data, proposals)
};

// The keys of the devices a commit adds, one for each Add in turn.
const std::array<gm::Signer, 3>& joiner_keys() {
  static const auto keys = [] {
    SeededRandom random(31);
    std::array<gm::Signer, 3> out;
    for (auto& signer : out) {
      signer.private_key = SecretKey32(random.array<32>());
      const auto public_key = crypto::ed25519_public_from_seed(signer.private_key);
      signer.public_key.assign(public_key.begin(), public_key.end());
    }
    return out;
  }();
  return keys;
}

// The KeyPackage references of the Adds, in their order, once signed again.
std::vector<std::string> sign_added(std::vector<Proposal>& proposals, const gm::Participant& participant) {
  std::vector<std::string> references;
  std::size_t n = 0;
  for (auto& p : proposals) {
    auto* add = std::get_if<Add>(&p);
    if (!add) continue;
    const auto& signer = joiner_keys()[n++ % joiner_keys().size()];
    auto& kp = add->key_package;
    kp.leaf_node.signature_key = signer.public_key;
    if (!sign_leaf_node(kp.leaf_node, signer.private_key, std::nullopt) || !sign_key_package(kp, signer.private_key)) {
      continue;
    }
    if (auto reference = gm::key_package_ref_text(kp, participant)) references.push_back(std::move(*reference));
  }
  return references;
}

// Requests that read are made to name the added KeyPackages and are signed by bruno's identity.
void sign_requests(Bytes& authenticated_data, const std::vector<std::string>& references) {
  auto read = protocol::json::from_json<gm::RichiesteRidotte>(as_text(authenticated_data));
  if (!read) return;
  std::size_t n = 0;
  for (auto& q : read->morvane_rientro_v1) {
    if (!references.empty()) q.kp_ref = references[n++ % references.size()];
    const auto transcript =
        gm::rientro_transcript(q.v, q.group_id, q.address, q.device, q.chiave_vecchia, q.kp_ref, q.creata_ms);
    q.firma = to_hex(crypto::ed25519_sign(fuzz::gruppi_fixture().bruno_identity, transcript));
  }
  authenticated_data = to_bytes(protocol::json::to_json(*read));
}

void receive(std::size_t receiver, ByteView message) {
  const auto& f = fuzz::gruppi_fixture();
  auto view = f.views[receiver];
  auto participant = f.members[receiver].participant();
  (void)gm::process_mls_message(view, *participant, message);
}

void commit(std::size_t committer, std::size_t receiver, bool requests, ByteView rest) {
  auto input = tls::decode<CommitInput>(rest);
  if (!input) return;
  const auto& f = fuzz::gruppi_fixture();
  auto sender = f.views[committer];
  auto sender_participant = f.members[committer].participant();
  const auto references = sign_added(input->proposals, *sender_participant);
  if (requests) sign_requests(input->authenticated_data, references);
  sender.group.set_next_authenticated_data(std::move(input->authenticated_data));
  SeededRandom random(37);
  auto made = sender.group.commit(std::move(input->proposals), std::nullopt, random);
  if (!made) return;
  const bool receiver_removed = std::ranges::find(made->staged.removed, receiver) != made->staged.removed.end();
  if (!sender.group.merge(std::move(made->staged))) fuzz::broken("the committer could not merge its own commit");
  const auto message = tls::encode(made->commit);
  if (!message) fuzz::broken("a commit that does not encode");

  auto view = f.views[receiver];
  auto participant = f.members[receiver].participant();
  const auto admins_before = gm::group_admins(view);
  const bool by_admin = std::ranges::find(admins_before, f.members[committer].identity.label) != admins_before.end();
  auto received = gm::process_mls_message(view, *participant, *message);
  if (!received) {
    std::fprintf(stderr, "%s\n", received.error().text().c_str());
    fuzz::broken("a member refused what another member's library committed");
  }
  if (receiver_removed) {
    if (!view.group.inactive()) fuzz::broken("a removed member stayed active");
  } else if (view.group.epoch() != sender.group.epoch() ||
             !std::ranges::equal(view.group.epoch_authenticator(), sender.group.epoch_authenticator())) {
    fuzz::broken("the receiver and the committer ended in different epochs");
  }
  if (!by_admin && gm::group_admins(view) != admins_before) {
    fuzz::broken("a non-administrator changed the administrators");
  }
}

// Each with keys of its own.
Proposal add_of(const protocol::MemberRef& member, std::uint64_t keys) {
  SeededRandom random(keys);
  const auto credential = to_bytes(protocol::json::to_json(member));
  auto bundle =
      make_key_package(BasicCredential{credential}, joiner_keys()[0].private_key, Fixture::options(), random).value();
  return Add{std::move(bundle.key_package)};
}

Proposal extensions_of(std::vector<std::string> admins, bool rule) {
  std::vector<Extension> out{{gm::kAdminsExtension, to_bytes(protocol::json::to_json(admins))}};
  if (rule) out.push_back({gm::kRulesExtension, to_bytes(protocol::json::to_json(gm::Regole{true}))});
  return GroupContextExtensions{std::move(out)};
}

Bytes commit_seed(std::uint8_t how, std::size_t committer, Bytes authenticated_data, std::vector<Proposal> proposals) {
  const auto choice = static_cast<std::uint8_t>(how | kCommitInput | committer << 2);
  return fuzz::seed_with(choice, tls::encode(CommitInput{std::move(authenticated_data), std::move(proposals)}).value());
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& f = gruppi_fixture();
  auto elena = f.dario.identity;
  elena.label = "elena";
  elena.device.bytes[1] = 0x55;
  elena.address.aci.bytes[1] = 0x55;
  auto bruno_second = f.members[Fixture::kBruno].identity;
  bruno_second.device.bytes[1] = 0x77;
  // Bruno's device coming back with a new leaf in place of its old one.
  const auto& bruno_again = f.members[Fixture::kBruno].identity;
  const auto old_key = f.views[Fixture::kAnna].group.state().tree.leaf(Fixture::kBruno)->signature_key;
  gm::RichiesteRidotte requests{{{1, to_hex(f.views[0].group.group_id()), bruno_again.address, bruno_again.device,
                                  to_hex(old_key), "", 1'800'000'000'000, ""}}};
  const auto requests_text = to_bytes(protocol::json::to_json(requests));
  auto anna = f.views[Fixture::kAnna];
  SeededRandom random(41);
  const auto said = anna.group.encrypt_application(to_bytes("ciao"), {}, random).value();
  return {
      seed_with(0, f.dario_added),
      seed_with(0, tls::encode(said).value()),
      commit_seed(0, Fixture::kAnna, {}, {add_of(elena, 1)}),
      commit_seed(kOtherReceiver, Fixture::kBruno, {}, {Remove{Fixture::kCarla}}),
      commit_seed(0, Fixture::kBruno, {}, {extensions_of({"bruno"}, false)}),
      commit_seed(0, Fixture::kAnna, {}, {extensions_of({"anna", "bruno", std::string(gm::kNienteSchermate)}, true)}),
      commit_seed(0, Fixture::kAnna, {}, {extensions_of({"anna"}, false)}),
      commit_seed(0, Fixture::kBruno, {}, {extensions_of({"anna"}, false)}),
      commit_seed(0, Fixture::kBruno, {}, {add_of(elena, 5), add_of(bruno_second, 6)}),
      commit_seed(kSignRequests | kOtherReceiver, Fixture::kAnna, requests_text,
                  {Remove{Fixture::kBruno}, add_of(bruno_again, 2)}),
      commit_seed(kSignRequests, Fixture::kCarla, requests_text,
                  {Remove{Fixture::kBruno}, add_of(bruno_again, 3), add_of(elena, 4)}),
      commit_seed(0, Fixture::kCarla, to_bytes("dati"), {}),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const auto committer = static_cast<std::size_t>((data[0] >> 2 & 3) % Fixture::kMembers);
  const auto receiver = (committer + 1 + ((data[0] & kOtherReceiver) ? 1 : 0)) % Fixture::kMembers;
  if (data[0] & kCommitInput) {
    commit(committer, receiver, data[0] & kSignRequests, rest);
  } else {
    receive(receiver, rest);
  }
  return 0;
}
