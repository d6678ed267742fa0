/*
 * Opens a provisioning envelope given as hex, whose first 32 bytes are an ephemeral public key and
 * whose rest is the sealed text. The key agreement with link_secret feeds provisioning_key, and
 * the key from there opens the rest. The plaintext is then taken whole or unpacked from its frame.
 */
#include "nomi_e_link/messa_in_servizio_busta_aperta.hpp"

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::protocol::detail {
namespace {

constexpr std::uint8_t kFramedMark = 0x00;

}  // namespace

std::expected<SecretBytes, ProtocolError> open_provisioning_json(const SecretKey32& link_secret,
                                                                 const DeviceLinkCode& link_content,
                                                                 std::string_view envelope_text) {
  auto envelope = from_hex(envelope_text);
  if (!envelope) return std::unexpected(ProtocolError::Kind::CorruptState);
  ByteReader reader(*envelope);
  auto ephemeral = reader.array<32>();
  if (!ephemeral) return std::unexpected(ProtocolError::Kind::CorruptState);

  QV_TRY(auto shared, crypto::x25519(link_secret, *ephemeral));
  auto key = provisioning_key(shared, *ephemeral, link_content);
  shared.wipe();

  ByteWriter aad;
  aad.text(kDeviceLinkPrefix).bytes(ByteView(link_content).first(32));
  // The nonce is constant, so one key must not seal two envelopes; a new ephemeral key for each
  // gives each its own key.
  auto opened = crypto::aead_open(key.expose(), Nonce12{}, aad.view(), reader.rest());
  // Wiped before the result is tested, so a failed opening clears it too.
  key.wipe();
  if (!opened) return std::unexpected(opened.error());
  SecretBytes plaintext(opened->begin(), opened->end());
  secure_wipe(opened->data(), opened->size());

  // JSON text cannot begin with a zero byte, so the mark is unambiguous. A 3-byte length follows
  // it, and bytes after the JSON are ignored: 00 00 00 02 7B 7D gives "{}", whatever comes next.
  if (plaintext.empty() || plaintext[0] != kFramedMark) return plaintext;
  ByteReader frame(plaintext);
  frame.u8();
  auto length = frame.u24_be();
  if (!length) return std::unexpected(ProtocolError::Kind::CorruptState);
  auto json = frame.take(*length);
  if (!json) return std::unexpected(ProtocolError::Kind::CorruptState);
  return SecretBytes(json->begin(), json->end());
}

}  // namespace qv::protocol::detail
