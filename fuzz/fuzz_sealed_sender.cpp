// The plaintext of a sealed-sender delivery is the sender's to choose: whatever it holds, the
// opening either refuses it or gives a content that writes and opens again unchanged.

#include <cstdlib>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

const SecretKey32 kRecipient{std::array<std::uint8_t, 32>{0x31}};
const SecretKey32 kEphemeral{std::array<std::uint8_t, 32>{0x32}};

SealedEnvelope seal(ByteView plaintext) {
  Key32 recipient = crypto::x25519_public(kRecipient);
  SealedEnvelope sealed{crypto::x25519_public(kEphemeral), {}};
  auto key = sealed_sender_key(*crypto::x25519(kEphemeral, recipient), sealed.ephemeral, recipient);
  sealed.ciphertext = crypto::aead_seal(key.expose(), Nonce12{}, {}, plaintext);
  return sealed;
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() { return {sealed_content_to_json(SealedContent{})}; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto opened = open_sealed_sender(kRecipient, seal({data, size}));
  if (!opened) {
    if (opened.error().kind != ProtocolError::Kind::CorruptState) std::abort();
    return 0;
  }
  auto again = open_sealed_sender(kRecipient, seal(sealed_content_to_json(*opened)));
  if (!again || !(*again == *opened)) std::abort();
  return 0;
}
