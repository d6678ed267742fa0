// Group-link texts of all three forms: every text reads or fails with an invite error, and a
// link that reads writes again in its long form, which reads back to the same link. The first
// byte chooses what the rest is: a whole text, or the body of a compact or door link that
// gets its checksum here.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link_text.hpp"
#include "people.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Form : std::uint8_t { kText, kCompactBody, kDoorBody, kForms };

std::string text_of(Form form, ByteView rest) {
  switch (form) {
    case kCompactBody: return fuzz::compact_link_text(kGroupLinkCompactPrefix, kGroupLinkChecksumLabel, rest);
    case kDoorBody: return fuzz::compact_link_text(kGroupLinkDoorPrefix, kGroupLinkChecksumLabel, rest);
    default: return std::string(as_text(rest));
  }
}

GroupLink sample_link() {
  Invite invite{fuzz::address_of(1), identity_public_keys(fuzz::identity_of("anna")), "Anna Rossi", "", 1767225600000,
                std::nullopt};
  return GroupLink{"0a1b2c3d4e5f", "Gita in montagna", std::string(64, 'e'), invite};
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  auto tenant = sample_link();
  tenant.invito.address.realm = RealmId::tenant(uuid_of(2));
  tenant.invito.expires_at_ms = 0;
  tenant.nome = "Caf\u00e8 \U0001F600 e amici di sempre, tutti quanti";
  const Key32 door = crypto::sha256(as_bytes("porta"));
  std::vector<Bytes> out;
  for (const auto& link : {sample_link(), tenant}) {
    const auto compact = group_link_to_binary(link, kGroupLinkCompactVersion, kGroupLinkCompactPrefix, std::nullopt).value();
    const auto with_door = group_link_to_binary(link, kGroupLinkDoorVersion, kGroupLinkDoorPrefix, door).value();
    out.push_back(seed_with(kText, as_bytes(group_link_to_text(link))));
    out.push_back(seed_with(kText, as_bytes(compact)));
    out.push_back(seed_with(kText, as_bytes(with_door)));
    out.push_back(seed_with(kCompactBody, compact_link_body(compact, kGroupLinkCompactPrefix)));
    out.push_back(seed_with(kDoorBody, compact_link_body(with_door, kGroupLinkDoorPrefix)));
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto text = text_of(static_cast<Form>(data[0] % kForms), {data + 1, size - 1});
  auto door = parse_group_link_porta(text);
  if (!door && door.error().kind != ProtocolError::Kind::InvalidInvite) std::abort();
  auto link = parse_group_link(text);
  if (!link) {
    if (link.error().kind != ProtocolError::Kind::InvalidInvite) std::abort();
    return 0;
  }
  auto again = parse_group_link(group_link_to_text(*link));
  if (!again || *again != *link) std::abort();
  return 0;
}
