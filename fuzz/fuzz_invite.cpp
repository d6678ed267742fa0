// Invite texts as pasted: every text reads or fails with an invite error, and a text that
// reads writes again in forms that read back. The first byte chooses what the rest is: a
// whole text, or the body of a compact or long invite that gets its checksum here.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link_text.hpp"
#include "people.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Form : std::uint8_t { kText, kCompactBody, kLongJson, kForms };

std::string text_of(Form form, ByteView rest) {
  switch (form) {
    case kCompactBody: return fuzz::compact_link_text(kInviteCompactPrefix, kInviteChecksumLabel, rest);
    case kLongJson: return fuzz::long_invite_text(rest);
    default: return std::string(as_text(rest));
  }
}

std::vector<Invite> sample_invites() {
  const auto anna = fuzz::identity_of("anna");
  Invite plain{fuzz::address_of(1), identity_public_keys(anna), "Anna Rossi", "anna.rossi", 1767225600000,
               std::string(64, 'c')};
  Invite tenant = plain;
  tenant.address.realm = RealmId::tenant(fuzz::uuid_of(2));
  tenant.expires_at_ms = 0;
  tenant.chiave_accesso.reset();
  tenant.username.clear();
  tenant.display_name = "Caf\u00e8 \U0001F600";
  return {plain, tenant};
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  for (const auto& invite : sample_invites()) {
    const auto long_text = invite_to_text(invite);
    const auto compact = invite_to_compact_text(invite).value();
    out.push_back(seed_with(kText, as_bytes(long_text)));
    out.push_back(seed_with(kText, as_bytes(compact)));
    out.push_back(seed_with(kLongJson, long_invite_json(long_text)));
    out.push_back(seed_with(kCompactBody, compact_link_body(compact, kInviteCompactPrefix)));
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto text = text_of(static_cast<Form>(data[0] % kForms), {data + 1, size - 1});
  auto invite = parse_invite(text);
  if (!invite) {
    if (invite.error().kind != ProtocolError::Kind::InvalidInvite) std::abort();
    return 0;
  }
  auto again = parse_invite(invite_to_text(*invite));
  if (!again || *again != *invite) std::abort();
  // The long form does not check the verifying key; the compact form does.
  bool valid_key = crypto::verifying_key_from_bytes(invite->identity.verifying).has_value();
  if (auto compact = invite_to_compact_text(*invite); compact && valid_key) {
    if (!parse_invite(*compact)) std::abort();
  }
  return 0;
}
