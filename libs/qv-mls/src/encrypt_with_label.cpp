/*
 * Seals and opens HPKE base mode messages with the labelled context as info, so a ciphertext opens
 * only under the label and context it was sealed with. The overload taking a random source makes
 * an ephemeral key pair and leaves the sealing to the other one; decryption rebuilds the same info
 * and passes the same empty associated data.
 */
#include "qv/mls/encrypt_with_label.hpp"

#include "qv/crypto/hpke.hpp"
#include "qv/mls/crypto.hpp"

namespace qv::mls {
namespace {

constexpr auto kAead = crypto::hpke::AeadId::Aes128Gcm;

}  // namespace

std::expected<HpkeCiphertext, MlsError> encrypt_with_label(ByteView public_key, ByteView label, ByteView context,
                                                           ByteView plaintext, RandomSource& random) {
  auto ephemeral = crypto::hpke::generate_key_pair(random);
  if (!ephemeral) return std::unexpected(MlsError::from(ephemeral.error()));
  return encrypt_with_label(public_key, label, context, plaintext, *ephemeral);
}

// With the key pair given, equal inputs give equal ciphertexts. Use a pair for one message only:
// the same pair, recipient and info would repeat the AEAD key and nonce.
std::expected<HpkeCiphertext, MlsError> encrypt_with_label(ByteView public_key, ByteView label, ByteView context,
                                                           ByteView plaintext, const crypto::hpke::KeyPair& ephemeral) {
  QV_TRY(const auto info, labelled(label, context));
  auto setup = crypto::hpke::setup_base_sender_with_key_pair(kAead, public_key, info, ephemeral);
  if (!setup) return std::unexpected(MlsError::from(setup.error()));
  auto sealed = setup->context.seal({}, plaintext);
  if (!sealed) return std::unexpected(MlsError::from(sealed.error()));
  return HpkeCiphertext{std::move(setup->enc), std::move(*sealed)};
}

std::expected<Bytes, MlsError> decrypt_with_label(ByteView private_key, ByteView label, ByteView context,
                                                  const HpkeCiphertext& ciphertext) {
  QV_TRY(const auto info, labelled(label, context));
  auto opened = crypto::hpke::open_base(kAead, ciphertext.kem_output, private_key, info, {}, ciphertext.ciphertext);
  if (!opened) return std::unexpected(MlsError::from(opened.error()));
  return std::move(*opened);
}

}  // namespace qv::mls
