// What other members make, as the group layer reads it: the first byte chooses the reader. A
// credential, rules record, message body or list of re-entry requests that reads writes a text
// that reads back to the same one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/membro.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "gruppi/mls/regole.hpp"
#include "gruppi/mls/rientro.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/json.hpp"
#include "seeds.hpp"

namespace {

using namespace qv::client::gruppi::mls;
namespace json = qv::protocol::json;

qv::protocol::MemberRef sample_member() {
  qv::protocol::MemberRef out;
  out.address = {qv::protocol::RealmId::public_realm(), qv::Uuid{}};
  out.label = "anna";
  out.legame = std::string(128, '0');
  return out;
}

// Built on the first call and then shared by the seeds and every later input, so the key made here
// lasts for the whole process, and anything a reader left in the participant would carry over to
// the next input.
Participant& participant() {
  static Participant p(sample_member(), Signer::generate());
  return p;
}

// Refused text ends the check. The two values are compared, not the two texts, so input that is
// spaced or ordered differently from what to_json writes still passes.
template <class T>
void round_trip(std::string_view text) {
  auto first = json::from_json<T>(text);
  if (!first) return;
  auto again = json::from_json<T>(json::to_json(*first));
  if (!again || !(*again == *first)) std::abort();
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  // The KeyPackage is made with the shared participant's own credential and private key, the same
  // participant that case 3 later hands to the reader.
  const auto kp = qv::mls::make_key_package(own_credential_with_key(participant()).value().credential,
                                            participant().signer().private_key, {})
                      .value();
  const auto kp_bytes = qv::mls::tls::encode(qv::mls::MlsMessage{1, kp.key_package}).value();
  const auto state = qv::protocol::serialize_participant_state(participant_storage_snapshot(participant()).value());
  // The number given to each seed is the switch case it is meant for, so renumbering a case means
  // renumbering its seed.
  return {seed_with(0, to_bytes(json::to_json(sample_member()))), seed_with(1, to_bytes(R"([true])")),
          seed_with(2, qv::Bytes(state.begin(), state.end())), seed_with(3, kp_bytes),
          seed_with(4, to_bytes(R"(["a","#niente-schermate"])")),
          seed_with(5, to_bytes(R"({"text":"t","archive_recipients":[],"uid":"","controllo":{"azione":"voto",)"
                                R"("target":"u","scelte":[1]}})")),
          seed_with(6, to_bytes(R"({"morvane_rientro_v1":[[1,"00",{"realm":{"kind":"public"},)"
                                R"("aci":"00000000-0000-0000-0000-000000000000"},"00000000-0000-0000-0000-000000000000",)"
                                R"("ab","20ab",5,"cd"]]})"))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A one-byte input leaves this empty, so the readers meet empty input too.
  const qv::ByteView rest(data + 1, size - 1);
  const std::string_view text = qv::as_text(rest);
  // Every byte value lands on a case, for example 9 on case 2; a new case needs a larger modulus
  // to be reached.
  switch (data[0] % 7) {
    case 0: {
      // The second argument is the first half of the same bytes: 5 of 10, and none when there are
      // fewer than 2. The result is used unchecked, so the two calls after it run on every input.
      const auto member = member_from_credential_or_placeholder(rest, rest.first(rest.size() / 2));
      (void)member_label_or_placeholder(member);
      (void)verify_legame_foglia(member, rest);
      round_trip<qv::protocol::MemberRef>(text);
      break;
    }
    case 1: round_trip<Regole>(text); break;
    case 2:
      // Only a state that parses goes on to the second reader, whose result is dropped.
      if (auto state = qv::protocol::parse_participant_state(rest)) (void)participant_from_state(*state);
      break;
    case 3: (void)key_package_with_member(rest, participant()); break;
    case 4: round_trip<std::vector<std::string>>(text); break;
    case 5:
      // The body has its own parser and serializer, so the check of round_trip is repeated here
      // with that pair.
      if (auto body = parse_group_body(rest)) {
        auto again = parse_group_body(serialize_group_body(*body));
        if (!again || !(*again == *body)) std::abort();
      }
      break;
    case 6: round_trip<RichiesteRidotte>(text); break;
  }
  return 0;
}
