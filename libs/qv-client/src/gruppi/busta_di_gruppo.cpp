/*
 * Wraps a group payload as hex in a Gruppo content, pads it and seals it for one recipient device.
 * The content is built once without filler just to be measured, then the padded one is sealed with
 * the same address, device and keys.
 */
#include "qv/client/gruppi/busta_di_gruppo.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio/contenuto_sigillato.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/padding.hpp"

namespace qv::client::gruppi {

std::expected<protocol::SealedEnvelope, ClientError> seal_group_envelope(const store::Identity& own,
                                                                         const Uuid& own_device,
                                                                         const protocol::IdentityPublic& recipient,
                                                                         std::string_view group_id,
                                                                         protocol::GroupMessageKind kind,
                                                                         ByteView payload) {
  // Hex doubles the payload: 100 bytes become 200 characters, and the measured length includes
  // them.
  protocol::Gruppo inner{std::string(group_id), kind, to_hex(payload), {}};
  const protocol::SealedContent bare{own.address, own_device, protocol::identity_public_keys(own.keys), inner};
  const std::size_t length = protocol::sealed_content_to_json(bare).size();
  // A zero character needs no escaping in JSON, so each one lengthens the content by exactly one
  // byte.
  inner.riempimento.assign(protocol::padding_filler_length(length, kBustaDiGruppoMinima), '0');
  auto sealed = seal_inner_for_device({own.address, own_device, own.keys.verifying, own.keys.dh_secret},
                                      std::move(inner), recipient);
  if (!sealed) return std::unexpected(client_error_from_protocol(sealed.error()));
  return std::move(*sealed);
}

}  // namespace qv::client::gruppi
