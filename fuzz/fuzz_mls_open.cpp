// Opening the messages of a group, as Bob of the fixture receives them from Alice. The first
// byte chooses what the rest is: a message as it arrives; application data and its
// authenticated data, which Alice encrypts and Bob must open to the same; or a framed content
// of any kind that Alice signs and protects here, as a private or a public message, so that
// mutated contents reach the checks behind the encryption, the signature and the membership
// tag. Bob's group is a fresh copy for each input and nothing he stages is merged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mls_fixture.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/protection.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::mls;

enum Input : std::uint8_t { kReceived, kApplication, kPrivateContent, kPublicContent, kInputs };

void receive(const MlsMessage& message) {
  auto bob = *fuzz::mls_fixture().bob;
  (void)bob.process(message);
}

// The first byte counts the authenticated data that follows; the rest is the data.
void application(ByteView input) {
  if (input.empty()) return;
  const auto n = std::min<std::size_t>(input[0], input.size() - 1);
  const auto aad = input.subspan(1, n);
  const auto data = input.subspan(1 + n);
  auto alice = *fuzz::mls_fixture().alice;
  SeededRandom random(7);
  auto sent = alice.encrypt_application(data, aad, random);
  if (!sent) return;
  auto bob = *fuzz::mls_fixture().bob;
  auto processed = bob.process(*sent);
  const auto* received = processed ? std::get_if<ApplicationMessage>(&*processed) : nullptr;
  if (!received || received->sender != alice.own_leaf() || !std::ranges::equal(received->data, data) ||
      !std::ranges::equal(received->authenticated_data, aad)) {
    std::abort();
  }
}

// Alice's content with the group, epoch and sender of hers.
std::optional<MlsMessage> protect(ByteView input, WireFormat wire_format) {
  auto content = tls::decode<FramedContent>(input);
  if (!content) return std::nullopt;
  const auto& alice = *fuzz::mls_fixture().alice;
  const auto& state = alice.state();
  content->group_id = state.context.group_id;
  content->epoch = state.context.epoch;
  content->sender = MemberSender{alice.own_leaf()};
  auto signed_content = sign_content(wire_format, std::move(*content), state.context, state.signature_key);
  if (!signed_content) return std::nullopt;
  if (content_type(signed_content->content.content) == ContentType::Commit) signed_content->auth.confirmation_tag = Bytes(32);
  if (wire_format == WireFormat::PublicMessage) {
    auto message = make_public_message(std::move(*signed_content), state.context, state.secrets.membership_key.view());
    if (!message) return std::nullopt;
    return MlsMessage{kProtocolVersion, std::move(*message)};
  }
  auto tree = state.secret_tree;
  SeededRandom random(8);
  auto message = encrypt_private_message(*signed_content, tree, state.secrets.sender_data_secret.view(),
                                         state.config.padding_size, random);
  if (!message) return std::nullopt;
  return MlsMessage{kProtocolVersion, std::move(*message)};
}

FramedContent framed(Content content) {
  const auto& state = fuzz::mls_fixture().alice->state();
  return FramedContent{state.context.group_id, state.context.epoch, MemberSender{0}, Bytes{1, 2}, std::move(content)};
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  auto alice = *mls_fixture().alice;
  SeededRandom random(9);
  const auto sent = alice.encrypt_application(as_bytes("ciao a tutti"), as_bytes("aad"), random).value();
  auto committer = *mls_fixture().alice;
  const auto commit = committer.update_own_leaf(random).value().commit;
  const auto remove = tls::encode(framed(ProposalContent{Remove{2}})).value();
  const auto data = tls::encode(framed(ApplicationContent{to_bytes("dati")})).value();
  Bytes application_input{3, 'a', 'a', 'd'};
  const auto text = as_bytes("ciao");
  application_input.insert(application_input.end(), text.begin(), text.end());
  return {
      seed_with(kReceived, tls::encode(sent).value()),
      seed_with(kReceived, tls::encode(commit).value()),
      seed_with(kApplication, application_input),
      seed_with(kPrivateContent, data),
      seed_with(kPrivateContent, remove),
      seed_with(kPublicContent, remove),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  switch (data[0] % kInputs) {
    case kReceived:
      if (auto message = decode_mls_message(rest)) receive(*message);
      break;
    case kApplication: application(rest); break;
    case kPrivateContent:
      if (auto message = protect(rest, WireFormat::PrivateMessage)) receive(*message);
      break;
    default:
      if (auto message = protect(rest, WireFormat::PublicMessage)) receive(*message);
      break;
  }
  return 0;
}
